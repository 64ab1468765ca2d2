/*
 * Picks out the clipboard entries whose types ClipboardMonitor ignores and builds a text item that
 * carries them on. Both forms of markers take the set of types from ClipboardMonitor, so they
 * follow whatever is ignored there.
 */
#include "snippets/ConcealedClipboard.h"

#include "capture/ClipboardMonitor.h"

#include <algorithm>

namespace larkspan {

ConcealedClipboard::Markers ConcealedClipboard::markers(const QList<Pasteboard::Item>& items)
{
    Markers out;
    const QSet<QString>& concealing = ClipboardMonitor::ignoredPasteboardTypes();
    for (const Pasteboard::Item& item : items) {
        for (const QPair<QString, QByteArray>& typed : item) {
            if (!concealing.contains(typed.first))
                continue;
            const QString& type = typed.first;
            // Several items may carry the same type: the first one's data is kept.
            if (std::none_of(out.cbegin(), out.cend(), [&type](const auto& m) { return m.first == type; }))
                out.append(typed);
        }
    }
    return out;
}

ConcealedClipboard::Markers ConcealedClipboard::markers(const Pasteboard& board)
{
    Markers out;
    const QSet<QString>& concealing = ClipboardMonitor::ignoredPasteboardTypes();
    // A type without data still goes in, with empty bytes.
    for (const QString& type : board.types())
        if (concealing.contains(type))
            out.append({type, board.data(type).value_or(QByteArray())});
    return out;
}

Pasteboard::Item ConcealedClipboard::textItem(const QString& text, const Markers& markers)
{
    Pasteboard::Item item{{PasteboardType::plainText, text.toUtf8()}};
    item += markers;
    return item;
}

} // namespace larkspan
