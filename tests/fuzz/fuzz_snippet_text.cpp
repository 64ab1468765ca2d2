// A snippet's text and the clipboard's, through the placeholder expansion, the fields and the
// cursor split, with a length oracle: whatever the texts, a kept expansion is never longer than
// the bound, and filling fields or splitting at the cursor never makes a text the bound forbids.
// The input is the snippet's text, a NUL byte, then the clipboard's text (none without the byte).
#include "base/TextUnits.h"
#include "snippets/Snippet.h"
#include "snippets/SnippetPlaceholders.h"

#include <QByteArrayView>
#include <QLocale>
#include <QTimeZone>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

using larkspan::SnippetExpansion;

void checkBounded(const SnippetExpansion& e)
{
    if (e.tooLong) {
        if (!e.pieces.isEmpty())
            std::abort();
        return;
    }
    const QString text = e.text();
    if (text.size() > SnippetExpansion::maxCodeUnits
        || larkspan::TextUnits::graphemeBoundary(text, SnippetExpansion::maxCharacters) < text.size())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype nul = bytes.indexOf('\0');
    const QString text = QString::fromUtf8(nul < 0 ? bytes : bytes.first(nul));
    std::optional<QString> clipboard;
    if (nul >= 0)
        clipboard = QString::fromUtf8(bytes.sliced(nul + 1));

    static const larkspan::SnippetClock clock{QLocale(QStringLiteral("en_US")), QTimeZone("UTC")};
    static const QDateTime now = QDateTime(QDate(2026, 12, 13), QTime(4, 57), QTimeZone("UTC"));
    const larkspan::Snippet snippet{QUuid(), QStringLiteral(";k"), text, std::nullopt};
    const SnippetExpansion expanded = larkspan::SnippetText::expand(snippet, clipboard, now, clock);
    checkBounded(expanded);
    if (expanded.tooLong)
        return 0;

    // Every field gets the clipboard's text (or a short value) as its value.
    QHash<QString, QString> values;
    for (const QString& name : expanded.fields())
        values.insert(name, clipboard.value_or(QStringLiteral("value")));
    const SnippetExpansion filled = expanded.filled(values);
    checkBounded(filled);
    if (!filled.tooLong) {
        const larkspan::SnippetCursor::Split split = filled.cursorSplit();
        const QString all = filled.text();
        if (split.text.size() > all.size() || split.offset < 0
            || split.offset > larkspan::TextUnits::graphemeCount(split.text) || (!split.hadMarker && split.text != all))
            std::abort();
    }
    return 0;
}
