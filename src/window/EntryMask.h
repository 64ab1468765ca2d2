#pragma once

#include <QString>
#include <QStringView>

namespace larkspan::EntryMask {

// What stands for a secret's text: "•" once per character, at least 6 and at most 14 times, so
// the mask tells nothing but a rough length. Reads at most the first 15 characters.
QString mask(QStringView text);

// The first `limit` UTF-16 units of `text` or fewer, never ending inside a character: what the
// rows hand to QML, which shows two lines of it.
QString boundedPrefix(QStringView text, qsizetype limit);

// Characters (grapheme clusters) of `text`, counting no further than `stop`.
qsizetype charactersUpTo(QStringView text, qsizetype stop);

} // namespace larkspan::EntryMask
