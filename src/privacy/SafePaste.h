#pragma once

#include "privacy/Finding.h"

#include <QList>
#include <QString>

#include <optional>

namespace larkspan {

class NameTagger;
class PlaceholderMap;

// Swaps the personal details of a text for placeholders before it is pasted into an AI application.
namespace SafePaste {

struct Masked {
    QString text;
    int count = 0; // details masked; a value that occurs twice counts twice
    bool operator==(const Masked&) const = default;
};

// The text with each finding replaced by its placeholder from `map`, or absent when the text has
// nothing to mask. `names`: the person-name recogniser when the user's "maskNames" choice is on
// (none: names are left).
std::optional<Masked> mask(const QString& text, PlaceholderMap& map, const NameTagger* names);

} // namespace SafePaste

// The short description of what a text holds, for example "2 emails, 1 phone number".
namespace SafePasteAdvice {

QString summary(const QList<Finding>& findings);

} // namespace SafePasteAdvice

} // namespace larkspan
