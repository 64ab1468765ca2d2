#include "snippets/SnippetMatcher.h"

#include "snippets/Snippet.h"

#include <gtest/gtest.h>

using namespace larkspan;
using namespace Qt::StringLiterals;

namespace {

QList<Snippet> snippetsWith(const QStringList& keywords)
{
    QList<Snippet> out;
    for (const QString& keyword : keywords)
        out << Snippet{QUuid::createUuid(), keyword, u"text of "_s + keyword, std::nullopt};
    return out;
}

} // namespace

TEST(SnippetMatcher, TieRulesAgreeBetweenScanAndIndex)
{
    struct Case {
        QStringList keywords;
        QString typed;
        qsizetype expected;
    };
    const QList<Case> cases = {
        {{u";date"_s, u";shrug"_s}, u"hello ;date"_s, 0},
        {{u"date"_s, u";date"_s}, u"x;date"_s, 1}, // the longest wins
        {{u";a"_s, u";a"_s}, u";a"_s, 0},          // then list order
        {{u"b"_s, u";x"_s, u";a"_s, u"a"_s}, u";a"_s, 2},
        {{u";date"_s}, u";dat"_s, -1},
        {{u";Date"_s}, u";date"_s, -1}, // exact case
        {{u""_s, u";d"_s}, u";d"_s, 1}, // empty keywords never match
        {{u"é"_s}, u"caf\u00E9"_s, 0},
        {{u"\U0001F600x"_s}, u"a\U0001F600x"_s, 0},
    };
    for (const Case& c : cases) {
        const QList<Snippet> snippets = snippetsWith(c.keywords);
        SnippetMatcher matcher;
        matcher.append(c.typed);
        EXPECT_EQ(matcher.match(snippets), c.expected) << c.typed.toStdString();
        EXPECT_EQ(matcher.match(SnippetKeywordIndex(snippets)), c.expected) << c.typed.toStdString();
    }
}

TEST(SnippetMatcher, BufferKeepsTheLast64Characters)
{
    SnippetMatcher matcher;
    for (int i = 0; i < 100; ++i)
        matcher.append(QString(QChar(u'a' + i % 26)));
    EXPECT_EQ(matcher.buffer().size(), 64);
    EXPECT_TRUE(matcher.buffer().endsWith(u"uv"_s));

    // Characters made of several code units count once.
    SnippetMatcher emoji;
    for (int i = 0; i < 70; ++i)
        emoji.append(u"\U0001F600"_s);
    EXPECT_EQ(emoji.buffer().size(), 128);

    // A keyword longer than the buffer can never match.
    const QString longKeyword = QString(65, u'k');
    const QList<Snippet> snippets = snippetsWith({longKeyword});
    SnippetMatcher typed;
    for (QChar c : longKeyword)
        typed.append(QString(c));
    EXPECT_EQ(typed.match(snippets), -1);
    EXPECT_EQ(typed.match(SnippetKeywordIndex(snippets)), -1);
}

TEST(SnippetMatcher, BackspaceRemovesOneCharacter)
{
    SnippetMatcher matcher;
    matcher.append(u";da"_s);
    matcher.append(u"\U0001F1F3\U0001F1F4"_s); // one flag
    matcher.removeLast();
    EXPECT_EQ(matcher.buffer(), u";da"_s);
    matcher.removeLast();
    EXPECT_EQ(matcher.buffer(), u";d"_s);
    matcher.clear();
    matcher.removeLast();
    EXPECT_TRUE(matcher.buffer().isEmpty());
}

// What the buffer lets go of (a BackSpace, the oldest characters past the capacity, a reset) is
// overwritten in its own storage, never left behind in memory given back: a password typed before
// the monitor knew it for one does not stay in the process.
TEST(SnippetMatcher, CharactersLetGoAreOverwritten)
{
    SnippetMatcher matcher;
    matcher.append(u"Zq7Secret"_s);
    const QChar* storage = matcher.buffer().constData();
    auto zeroFrom = [&](qsizetype from, qsizetype to) {
        return std::all_of(storage + from, storage + to, [](QChar c) { return c.isNull(); });
    };
    matcher.removeLast();
    EXPECT_TRUE(zeroFrom(8, 9));
    matcher.append(QString(SnippetMatcher::capacity, u'x'));
    ASSERT_EQ(matcher.buffer().constData(), storage);
    EXPECT_EQ(matcher.buffer(), QString(SnippetMatcher::capacity, u'x'));
    EXPECT_TRUE(zeroFrom(SnippetMatcher::capacity, SnippetMatcher::capacity + 8));
    matcher.append(u"Zq7Secret"_s);
    matcher.clear();
    ASSERT_EQ(matcher.buffer().constData(), storage);
    EXPECT_TRUE(zeroFrom(0, SnippetMatcher::capacity));
}
