#pragma once

#include "platform/Pasteboard.h"

#include <QByteArray>

#include <optional>

namespace larkspan::X11ClipboardReader {

// Reads every MIME type the CLIPBOARD's owner offers (UTF8_STRING as plain text when it offers no
// MIME text) over a display connection of its own, so that a slow owner holds up only the calling
// thread. Large transfers (INCR) are followed. nullopt when the owner does not answer within
// `limitMs` or the display cannot be opened; an empty list when nobody holds the clipboard.
// A hostile owner can offer formats without end: at most kMaxFormats MIME formats are kept (of at
// most twice as many asked for), of at most kMaxBytes together; a format that would pass the byte
// limit is left out. Any thread.
std::optional<QList<Pasteboard::Item>> read(const QByteArray& displayName, int limitMs);

inline constexpr int kMaxFormats = 32;
inline constexpr int kMaxTargets = 4096; // names in the owner's list of formats
inline constexpr qsizetype kMaxBytes = 64 * 1024 * 1024;

} // namespace larkspan::X11ClipboardReader
