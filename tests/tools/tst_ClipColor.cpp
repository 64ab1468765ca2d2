/*
 * Checks that ClipColor::parse turns hex, rgb() and hsl() text into a color or std::nullopt, and
 * that rgb() and hsl() write a color back as text. Many parsing rows share one expected orange, so
 * different spellings are held to the same three channel values. A separate test pins the length
 * limit, and the writer rows pin spacing and rounding.
 */
#include "tools/ClipColor.h"

#include <gtest/gtest.h>

using namespace larkspan;

TEST(ClipColorTest, Parses)
{
    struct Case {
        const char* text;
        std::optional<ClipColor> expected;
    };
    const ClipColor orange{255, 136, 0};
    // A short hex digit is doubled: #F80 reads as FF, 88, 00, which is 255, 136, 0. The row with
    // hue 32 meets the same color, since 32 / 60 * 255 = 136. Hue 360 is accepted and equals hue
    // 0, while 361 is refused.
    const Case cases[] = {
        {"#F80", orange},
        {"#ff8800", orange},
        {"  \n#ff8800 \n", orange},
        {"#FF8800", orange},
        {"#ff880", std::nullopt},
        {"ff8800", std::nullopt},
        {"#ff8800ff", std::nullopt},
        {"#gg8800", std::nullopt},
        {"rgb(255,136,0)", orange},
        {"rgb(255, 136, 0)", orange},
        {"rgb( 255 136 0 )", orange},
        {"RGB(255, 136, 0)", std::nullopt},
        {"rgb(256, 0, 0)", std::nullopt},
        {"rgb(1,2)", std::nullopt},
        {"rgba(1, 2, 3, 0.5)", std::nullopt},
        {"rgb(1.5, 2, 3)", std::nullopt},
        {"rgb(١, 2, 3)", std::nullopt}, // Arabic-Indic digit
        {"hsl(360, 100%, 50%)", ClipColor{255, 0, 0}},
        {"hsl(0, 100%, 50%)", ClipColor{255, 0, 0}},
        {"hsl(361, 100%, 50%)", std::nullopt},
        {"hsl(0, 101%, 50%)", std::nullopt},
        {"hsl(0, 100, 50)", std::nullopt},
        {"hsl(0, 100 %, 50%)", std::nullopt},
        {"hsl(120, 100%, 25%)", ClipColor{0, 128, 0}},
        {"hsl(32 100% 50%)", ClipColor{255, 136, 0}},
        {"hsl(240, 100%, 50%)", ClipColor{0, 0, 255}},
        {"hsl(0, 0%, 100%)", ClipColor{255, 255, 255}},
        {"red", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClipColor::parse(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST(ClipColorTest, LengthLimitCountsCharactersAfterTrimming)
{
    const QString inside = QStringLiteral("rgb(") + QString(20, u' ') + QStringLiteral("1, 2, 3)"); // 32
    EXPECT_TRUE(ClipColor::parse(inside).has_value());
    // 4 + 29 + 8 = 41 characters, one over the limit. The 40-character text below still passes
    // with five blanks and line breaks around it, because these are trimmed before counting.
    const QString fortyOne = QStringLiteral("rgb(") + QString(29, u' ') + QStringLiteral("1, 2, 3)");
    ASSERT_EQ(fortyOne.size(), 41);
    EXPECT_EQ(ClipColor::parse(fortyOne), std::nullopt);
    const QString forty = QStringLiteral("rgb(") + QString(28, u' ') + QStringLiteral("1, 2, 3)");
    EXPECT_TRUE(ClipColor::parse(QStringLiteral("\n\n") + forty + QStringLiteral("   ")).has_value());
}

TEST(ClipColorTest, WritesRgbAndHsl)
{
    struct Case {
        ClipColor color;
        const char* rgb;
        const char* hsl;
    };
    // Hue and percentages are rounded to whole numbers: {255, 0, 128} has a hue of about 329.9,
    // written as 330, and {0, 128, 0} a lightness of 128 / 510, about 25.1 %, written as 25 %.
    const Case cases[] = {
        {{0, 0, 0}, "rgb(0, 0, 0)", "hsl(0, 0%, 0%)"},
        {{255, 255, 255}, "rgb(255, 255, 255)", "hsl(0, 0%, 100%)"},
        {{255, 136, 0}, "rgb(255, 136, 0)", "hsl(32, 100%, 50%)"},
        {{255, 255, 0}, "rgb(255, 255, 0)", "hsl(60, 100%, 50%)"},
        {{0, 128, 0}, "rgb(0, 128, 0)", "hsl(120, 100%, 25%)"},
        {{255, 0, 128}, "rgb(255, 0, 128)", "hsl(330, 100%, 50%)"},
        {{51, 102, 153}, "rgb(51, 102, 153)", "hsl(210, 50%, 40%)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.color.rgb().toStdString(), c.rgb);
        EXPECT_EQ(c.color.hsl().toStdString(), c.hsl);
    }
}
