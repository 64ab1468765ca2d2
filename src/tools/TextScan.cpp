/*
 * Splits a text into tokens in a single pass from left to right, with offsets in UTF-16 units that
 * lead back into the scanned text. Line breaks are tested before white space, so they survive as
 * tokens. Blanks leave only a flag, which the next token takes over and clears.
 */
#include "tools/TextScan.h"

#include "tools/ToolText.h"

namespace larkspan::TextScan {

std::vector<Token> tokenize(QStringView text)
{
    std::vector<Token> tokens;
    const qsizetype n = text.size();
    qsizetype i = 0;
    bool space = false;
    auto scalarAt = [&](qsizetype at, qsizetype& length) {
        const char32_t s = ToolText::firstScalar(text.mid(at));
        length = s > 0xFFFF ? 2 : 1;
        return s;
    };
    while (i < n) {
        qsizetype len = 1;
        const char32_t s = scalarAt(i, len);
        if (ToolText::isLineBreak(s)) {
            const qsizetype start = i;
            i += (s == U'\r' && i + 1 < n && text[i + 1] == u'\n') ? 2 : 1;
            // The lower field is "\n" for each form of break, so one comparison with is() also
            // matches CR LF, while text and the offsets keep the original.
            tokens.push_back(
                {Token::Kind::newline, text.mid(start, i - start).toString(), QStringLiteral("\n"), start, i, space});
            space = false;
            continue;
        }
        if (ToolText::isWhiteSpace(s)) {
            i += len;
            space = true;
            continue;
        }
        Token token;
        token.start = i;
        token.spaceBefore = space;
        space = false;
        // "3pm" becomes the number "3" and the word "pm", the latter with spaceBefore false.
        if (s >= U'0' && s <= U'9') {
            token.kind = Token::Kind::number;
            while (i < n && text[i] >= u'0' && text[i] <= u'9')
                ++i;
        } else if (ToolText::isLetter(s)) {
            token.kind = Token::Kind::word;
            while (i < n) {
                qsizetype l = 1;
                const char32_t c = scalarAt(i, l);
                // "don't" stays one word, while the apostrophe ending "dogs'" becomes punctuation
                // because no letter follows it.
                const bool innerApostrophe = (c == U'\'' || c == U'\u2019') && i + 1 < n && text[i + 1].isLetter();
                if (!(ToolText::isLetter(c) || ToolText::isMark(c) || innerApostrophe))
                    break;
                i += l;
            }
        } else {
            token.kind = Token::Kind::punctuation;
            i += len;
        }
        token.end = i;
        token.text = text.mid(token.start, token.end - token.start).toString();
        token.lower = ToolText::lower(token.text);
        tokens.push_back(std::move(token));
    }
    return tokens;
}

} // namespace larkspan::TextScan
