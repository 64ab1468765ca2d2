#pragma once

#include <QString>
#include <QStringView>

#include <vector>

// Tokens of a text for the small recognisers of dates and postal addresses.
namespace larkspan::TextScan {

struct Token {
    enum class Kind { word, number, punctuation, newline };
    Kind kind = Kind::word;
    QString text;
    QString lower;
    qsizetype start = 0; // UTF-16 offsets into the scanned text
    qsizetype end = 0;
    bool spaceBefore = false; // blanks stood between this token and the one before

    bool isWord() const { return kind == Kind::word; }
    bool isNumber() const { return kind == Kind::number; }
    bool is(QStringView lowerText) const { return lower == lowerText; }
};

// Words are runs of letters (with marks and inner apostrophes), numbers runs of ASCII digits, every
// other visible character one punctuation token; blanks are dropped, line breaks kept as tokens.
std::vector<Token> tokenize(QStringView text);

} // namespace larkspan::TextScan
