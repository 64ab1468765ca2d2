#pragma once

#include "platform/Pasteboard.h"

#include <QByteArray>

#include <optional>

namespace larkspan::X11ClipboardReader {

// Reads every MIME type the CLIPBOARD's owner offers (UTF8_STRING as plain text when it offers no
// MIME text) over a display connection of its own, so that a slow owner holds up only the calling
// thread. Large transfers (INCR) are followed. nullopt when the owner does not answer within
// `limitMs` or the display cannot be opened; an empty list when nobody holds the clipboard.
// Any thread.
std::optional<QList<Pasteboard::Item>> read(const QByteArray& displayName, int limitMs);

} // namespace larkspan::X11ClipboardReader
