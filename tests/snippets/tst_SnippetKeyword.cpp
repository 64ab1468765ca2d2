/*
 * Checks the keyword proposed for a snippet's text: a semicolon and at most eight lower-case
 * characters, taken from a link's host or from a word of the text.
 */
#include "snippets/SnippetKeyword.h"

#include <gtest/gtest.h>

using namespace larkspan;
using namespace Qt::StringLiterals;

TEST(SnippetKeyword, Candidates)
{
    struct Case {
        QString text;
        QString expected;
    };
    // A lone "the" is still proposed, while "a bc d", with no word over two letters, falls back to
    // ";snip".
    const QList<Case> cases = {
        {u"https://www.wonderfulsite.com/page and more"_s, u";wonderfu"_s},
        {u"https://docs.example.org/x"_s, u";example"_s},
        {u"https://localhost/x"_s, u";localhos"_s},
        {u"hi there"_s, u";there"_s},
        {u"  Hello, the world  "_s, u";world"_s},
        {u"the"_s, u";the"_s},
        {u"2026"_s, u";2026"_s},
        {u"123456789012"_s, u";12345678"_s},
        {u"a bc d"_s, u";snip"_s},
        {u""_s, u";snip"_s},
        {u"Extraordinary"_s, u";extraord"_s},
        {u"Grüße aus Köln"_s, u";grüße"_s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SnippetKeyword::candidate(c.text), c.expected) << c.text.toStdString();
    EXPECT_EQ(SnippetKeyword::skip().size(), 26);
}
