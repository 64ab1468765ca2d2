#pragma once

#include <QByteArrayView>
#include <QString>

namespace larkspan {

// The plain text of an RTF document: groups, control words and symbols, \uN with its \ucN
// fallback count, \'hh bytes in the document's \ansicpg code page, \bin data skipped, and the
// destinations that hold no body text (font and colour tables, pictures, objects, headers,
// field instructions, every \* destination) skipped. Bytes that do not start an RTF document give
// the empty text. Safe on any thread; the work is linear in the input.
namespace RtfText {

// Groups nested deeper than this are read as flat text of the deepest level.
inline constexpr int kMaxDepth = 256;

// The text, at most `maxUnits` UTF-16 code units long.
QString plainText(QByteArrayView rtf, qsizetype maxUnits);

} // namespace RtfText

} // namespace larkspan
