#include "base/TextUnits.h"

#include <gtest/gtest.h>

using namespace larkspan;

namespace {
struct Case {
    const char16_t* text;
    qsizetype graphemes;
    qsizetype scalars;
    qsizetype utf8;
};
} // namespace

TEST(TextUnitsTest, CountsGraphemesScalarsAndBytes)
{
    const Case cases[] = {
        {u"", 0, 0, 0},
        {u"abc", 3, 3, 3},
        {u"a\r\nb", 3, 4, 4},                                      // CR LF is one character
        {u"e\u0301", 1, 2, 3},                                     // e + combining acute
        {u"\U0001F44D\U0001F3FD", 1, 2, 8},                        // thumbs up + skin tone
        {u"\U0001F468\u200D\U0001F469\u200D\U0001F467", 1, 5, 18}, // family ZWJ sequence
        {u"\U0001F1E9\U0001F1EA", 1, 2, 8},                        // flag
        {u"ä€", 2, 2, 5},
    };
    for (const Case& c : cases) {
        const QString s = QString::fromUtf16(c.text);
        EXPECT_EQ(TextUnits::graphemeCount(s), c.graphemes) << s.toStdString();
        EXPECT_EQ(TextUnits::scalarCount(s), c.scalars) << s.toStdString();
        EXPECT_EQ(TextUnits::utf8Size(s), c.utf8) << s.toStdString();
        EXPECT_EQ(TextUnits::utf8Size(s), s.toUtf8().size()) << s.toStdString();
    }
}

TEST(TextUnitsTest, PrefixAndTruncationNeverSplitACharacter)
{
    const QString s = QString::fromUtf16(u"ab\U0001F44D\U0001F3FDcd");
    EXPECT_EQ(TextUnits::graphemePrefix(s, 3), QString::fromUtf16(u"ab\U0001F44D\U0001F3FD"));
    EXPECT_EQ(TextUnits::graphemePrefix(s, 99), s);
    EXPECT_EQ(TextUnits::graphemeSuffix(s, 2), QStringLiteral("cd"));
    EXPECT_EQ(TextUnits::truncated(s, 3), QString::fromUtf16(u"ab\U0001F44D\U0001F3FD…"));
    EXPECT_EQ(TextUnits::truncated(s, 3, u"…", true), QStringLiteral("ab…"));
    EXPECT_EQ(TextUnits::truncated(s, 5), s);
}

TEST(TextUnitsTest, UnpairedSurrogatesBecomeReplacementCharacters)
{
    QString s;
    s.append(QChar(0xD800));
    s.append(QLatin1Char('x'));
    const auto out = TextUnits::scalars(s);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], char32_t(0xFFFD));
    EXPECT_EQ(out[1], char32_t('x'));
}
