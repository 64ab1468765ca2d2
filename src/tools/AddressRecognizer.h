#pragma once

#include <QString>

#include <vector>

// Finds street addresses written the US way: a house number, the street's name and its kind
// ("350 Fifth Avenue", "1 Main St."), perhaps a unit ("Suite 200", "Apt 4B", "#12"), and perhaps,
// after a comma or a line break, the city, the state and the ZIP code ("Springfield, IL 62701").
namespace larkspan::AddressRecognizer {

struct Match {
    qsizetype start = 0; // UTF-16 range of the address in the text
    qsizetype end = 0;
};

std::vector<Match> find(const QString& text);

} // namespace larkspan::AddressRecognizer
