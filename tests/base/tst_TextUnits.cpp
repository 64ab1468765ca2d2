#include "base/TextUnits.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <iterator>
#include <string>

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

// Surrogate halves without their partner count as U+FFFD (3 bytes), pairs as one scalar (4), in
// every position and mix.
TEST(TextUnitsTest, Utf8SizeOfLoneAndPairedSurrogates)
{
    // clang-format off
    const struct {
        std::u16string text;
        qsizetype utf8;
    } cases[] = {
        {u"\xD800", 3},
        {u"\xDC00", 3},
        {u"a\xDC00" u"b", 5},
        {u"\xDE00\xD83D", 6},                 // low before high: two lone halves
        {u"\xD83D\xD83D\xDE00", 7},           // a lone high, then a pair
        {u"\xD83D\xDE00\xDE00", 7},           // a pair, then a lone low
        {u"\xD83D\xDE00\xD83D\xDE00x", 9},    // two pairs
        {u"\u00e9\u07ff\u0800\uffff\x7f", 2 + 2 + 3 + 3 + 1},
    };
    // clang-format on
    for (const auto& c : cases) {
        const QString s = QString::fromStdU16String(c.text);
        EXPECT_EQ(TextUnits::utf8Size(s), c.utf8) << s.size();
        qsizetype scalars = 0;
        TextUnits::forEachScalar(s, [&](char32_t scalar, qsizetype, qsizetype) {
            scalars += scalar < 0x80 ? 1 : scalar < 0x800 ? 2 : scalar < 0x10000 ? 3 : 4;
        });
        EXPECT_EQ(scalars, c.utf8) << s.size();
    }
    // A long text crosses any unrolled or vectorised stretch of the count.
    QString longer;
    for (int i = 0; i < 100; ++i)
        longer += QString::fromUtf16(u"ab\u00e9\U0001F600\u4e2d");
    longer += QChar(0xD800);
    EXPECT_EQ(TextUnits::utf8Size(longer), 100 * (1 + 1 + 2 + 4 + 3) + 3);

    // Random texts of every length around the stretches, units drawn from each range's edges.
    const char16_t edges[] = {0x00, 0x7F, 0x80, 0x7FF, 0x800, 0xD7FF, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xE000, 0xFFFF};
    QRandomGenerator rng(7);
    for (int length = 0; length < 80; ++length) {
        for (int round = 0; round < 20; ++round) {
            QString s;
            for (int k = 0; k < length; ++k)
                s.append(QChar(edges[rng.bounded(int(std::size(edges)))]));
            qsizetype expected = 0;
            TextUnits::forEachScalar(s, [&](char32_t scalar, qsizetype, qsizetype) {
                expected += scalar < 0x80 ? 1 : scalar < 0x800 ? 2 : scalar < 0x10000 ? 3 : 4;
            });
            ASSERT_EQ(TextUnits::utf8Size(s), expected) << length;
        }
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

// Every character outside the three digit ranges is no digit, signed bytes of UTF-8 included.
TEST(TextUnitsTest, HexValues)
{
    static_assert(TextUnits::hexValue(U'0') == 0 && TextUnits::hexValue(U'f') == 15);
    int digits = 0;
    for (int c = -128; c < 256; ++c) {
        const int value = TextUnits::hexValue(char32_t(c));
        const std::string shown = std::to_string(c);
        if (c >= '0' && c <= '9') {
            EXPECT_EQ(value, c - '0') << shown;
        } else if (c >= 'a' && c <= 'f') {
            EXPECT_EQ(value, c - 'a' + 10) << shown;
        } else if (c >= 'A' && c <= 'F') {
            EXPECT_EQ(value, c - 'A' + 10) << shown;
        } else {
            EXPECT_EQ(value, -1) << shown;
            continue;
        }
        ++digits;
    }
    EXPECT_EQ(digits, 22);
    EXPECT_EQ(TextUnits::hexValue(static_cast<char>(0xC3)), -1); // a lead byte of UTF-8, negative as char
    EXPECT_EQ(TextUnits::hexValue(U'\uFF10'), -1);               // FULLWIDTH DIGIT ZERO
}

// The unit search finds what QStringView::indexOf finds inside the range, at every offset the
// eight-at-a-time scan and the plain tail can meet: matches across the range's end, at its last
// start, overlapping candidates that agree on their first and last unit, and the empty part.
TEST(TextUnitsTest, FindUnitsAgreesWithIndexOfWithinTheRange)
{
    const QString text = QStringLiteral("abaabcab\u00e9c\u00e9abcabcaaab\u4e2d\u6587\u4e2dxyabxab");
    const auto* units = reinterpret_cast<const char16_t*>(text.utf16());
    const QStringList parts = {"a",   "ab", "abc",    "aab", "abca", "\u00e9c\u00e9", "\u4e2d\u6587",
                               "xab", "zz", "b\u4e2d"};
    for (const QString& part : parts) {
        for (qsizetype from = 0; from <= text.size(); ++from) {
            for (qsizetype to = from; to <= text.size(); ++to) {
                const qsizetype at = QStringView(text).first(to).indexOf(part, from);
                ASSERT_EQ(TextUnits::findUnits(units, from, to, part), at)
                    << part.toStdString() << " in [" << from << ", " << to << ")";
            }
        }
    }
    EXPECT_EQ(TextUnits::findUnits(units, 3, 9, QStringView()), 3);
    EXPECT_EQ(TextUnits::findUnits(units, 9, 9, QStringView()), -1);
}
