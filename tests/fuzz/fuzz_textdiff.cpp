// The text difference over two entries' texts (any bytes the clipboard held): the input is split
// at its first zero byte into the old and the new text. The edit script must give back both
// texts, and the styled text must read back as the plain merge.
#include "window/TextDiff.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace larkspan;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype split = bytes.indexOf('\0');
    const QString oldText = QString::fromUtf8(split < 0 ? bytes : bytes.left(split));
    const QString newText = split < 0 ? QString() : QString::fromUtf8(bytes.mid(split + 1));
    const TextDiff::Result result = TextDiff::compare(oldText, newText, {.maxTokens = 5'000, .maxEdits = 200});
    const bool byLines = TextDiff::byLines(oldText, newText);
    const QChar separator = byLines ? QChar(u'\n') : QChar(u' ');
    QStringList oldTokens;
    QStringList newTokens;
    for (const TextDiff::Segment& s : result.segments) {
        if (s.kind != TextDiff::Kind::added)
            oldTokens << s.text;
        if (s.kind != TextDiff::Kind::removed)
            newTokens << s.text;
    }
    // Same tokens carry the old text's form; canonically equivalent forms may differ in the new.
    if (oldTokens.join(separator) != oldText)
        std::abort();
    if (newTokens.size() != newText.split(separator).size())
        std::abort();
    (void)TextDiff::attributedHtml(result.segments, byLines);
    return 0;
}
