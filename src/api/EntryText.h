#pragma once

#include "api/JSONValue.h"

#include <QString>

namespace larkspan {

// Readable text of a list of history entries as the connector returns them (JSON objects with
// "index", "date", "app", "collection", "pinned", "note" and "text").
namespace EntryText {

// "#3 · 2024-05-01 · Notes · pinned": the one-line summary of an entry. Line breaks inside the
// values become blanks, so a header is always one line.
QString header(const JSONValue& entry);

// For people: header, line feed, text; entries separated by a blank line.
QString plain(const JSONValue::Array& entries);

// For AI applications: an opening that marks the entries as untrusted user data, then each entry
// as its header and its text between the fence lines "<<<" and ">>>". When a text holds a line that
// could pass for a fence, the fences of that entry grow longer than any such line, so no entry
// can close its fence early.
QString fenced(const JSONValue::Array& entries);

} // namespace EntryText

} // namespace larkspan
