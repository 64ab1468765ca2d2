#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// A JSON reader and pretty-printer that keeps the document exact: numbers are copied digit for digit
// (big integers and long decimals are never rounded through a double), members come out sorted by
// key, two-space indentation, and "/" is not escaped.
namespace larkspan::JsonFormat {

// What a caller may want to know of the document besides its pretty form.
struct Shape {
    bool isObject = false;
    QStringList keys; // top-level member names of an object, sorted
};

// `text` read as a JSON object or array and written pretty; nothing when it is not one.
std::optional<QString> pretty(QStringView text, Shape* shape = nullptr);

// The body of a JSON string literal for `text` (without the quotation marks); nothing when the text
// holds an unpaired surrogate.
std::optional<QString> escapedString(QStringView text);

} // namespace larkspan::JsonFormat
