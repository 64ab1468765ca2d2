#pragma once

#include "privacy/Finding.h"

#include <QList>
#include <QString>

#include <optional>

namespace larkspan {

class PlaceholderMap;

// Swaps the personal details of a text for placeholders before it is pasted into an AI application.
namespace SafePaste {

struct Masked {
    QString text;
    int count = 0; // details masked; a value that occurs twice counts twice
    bool operator==(const Masked&) const = default;
};

// The text with each finding replaced by its placeholder from `map`, or absent when the text has
// nothing to mask. `includeNames` is the user's "maskNames" choice.
std::optional<Masked> mask(const QString& text, PlaceholderMap& map, bool includeNames);

} // namespace SafePaste

// The short description of what a text holds, for example "2 emails, 1 phone number".
namespace SafePasteAdvice {

QString summary(const QList<Finding>& findings);

} // namespace SafePasteAdvice

} // namespace larkspan
