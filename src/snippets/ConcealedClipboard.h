#pragma once

#include "platform/Pasteboard.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace larkspan {

// What a clipboard says about keeping its content to itself: the marker types that make capture
// pass a copy over (a password manager's hint, the concealed, transient and auto-generated
// markers), with their data. A text made from such a clipboard is written with the same markers,
// so that no clipboard tool keeps it either.
namespace ConcealedClipboard {

using Markers = QList<QPair<QString, QByteArray>>;

Markers markers(const QList<Pasteboard::Item>& items);
Markers markers(const Pasteboard& board);
// One item: `text` as plain text, then the markers.
Pasteboard::Item textItem(const QString& text, const Markers& markers);

} // namespace ConcealedClipboard

} // namespace larkspan
