#pragma once

#include "store/ClipItem.h"

#include <QByteArray>
#include <QStringList>

#include <optional>

class QMimeData;

namespace larkspan::DragPayload {

// What a drag of an entry out of the window carries, for the receiving application:
// - several ticked texts (`combined`): that text as text/plain;
// - a picture: its PNG as image/png (`png`, read when the drag starts), or nothing without it;
// - files: their addresses as text/uri-list, and the paths one per line as text/plain;
// - a link: the text as text/plain and the address as text/uri-list;
// - a secret: the text, marked for clipboard managers as a password (they do not record it);
// - any other text: text/plain.
// The caller owns the result (QDrag takes it).
QMimeData* mimeData(const ClipItem& item, const std::optional<QString>& combined = std::nullopt,
                    const std::optional<QByteArray>& png = std::nullopt);

} // namespace larkspan::DragPayload
