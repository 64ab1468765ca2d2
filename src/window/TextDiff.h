#pragma once

#include <QColor>
#include <QList>
#include <QString>

namespace larkspan::TextDiff {

enum class Kind { same, removed, added };

// One token of the merged texts, without its separator.
struct Segment {
    Kind kind = Kind::same;
    QString text;
    bool operator==(const Segment&) const = default;
};

struct Counts {
    int added = 0;
    int removed = 0;
    bool operator==(const Counts&) const = default;
};

// Past these bounds the difference is not searched: everything between the common beginning and
// end is shown as removed, then added. Two large, mostly different texts would otherwise cost
// (tokens × edits) time and edits² memory.
struct Limits {
    qsizetype maxTokens = 50'000; // per text
    int maxEdits = 2'000;         // removals plus insertions
};

struct Result {
    QList<Segment> segments;
    bool bounded = false; // the limits were reached: the middle is all removed, then all added
};

// Texts are compared by lines when either holds a line feed, else by words.
bool byLines(const QString& oldText, const QString& newText);

// The tokens of `oldText` turned into those of `newText` by a shortest edit script (Myers);
// tokens compare after NFC normalisation, so canonically equivalent tokens are the same. At each
// place where the texts differ, the removed tokens come first, then the added ones.
Result compare(const QString& oldText, const QString& newText, const Limits& limits = {});
QList<Segment> segments(const QString& oldText, const QString& newText);

Counts counts(const QList<Segment>& segments);

// The styles of the marked runs.
struct Style {
    QColor removed = QColor(0xc0, 0x1c, 0x28);
    QColor added = QColor(0x1a, 0x7f, 0x37);
};

// The segments as rich text (HTML with every character of the entries escaped, so every
// character of the entries is escaped and runs of blanks and line breaks stay as they are):
// removed runs struck through, added runs underlined, the separator put back between tokens.
// Past kSeparateSpansUpTo segments, neighbouring tokens of one kind share one styled span.
QString attributedHtml(const QList<Segment>& segments, bool byLines, const Style& style = {});
constexpr qsizetype kSeparateSpansUpTo = 2'000;
// The same text without styles.
QString plainText(const QList<Segment>& segments, bool byLines);

} // namespace larkspan::TextDiff
