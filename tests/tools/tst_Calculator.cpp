/*
 * Feeds typed text to the calculator and the unit converter and compares the formatted answer, or
 * the lack of one. Both return an optional string, and an empty optional means that the text is
 * not taken as a calculation or conversion. Tables of cases pass through one shared check, while
 * separate tests pin the exact limits on length, digits and nesting. Cases that look alike but
 * differ in outcome mark the borders between the two readings.
 */
#include "tools/Calculator.h"
#include "tools/UnitConverter.h"

#include <gtest/gtest.h>

using namespace larkspan;

namespace {
struct Case {
    const char* input;
    const char* expected; // nullptr: declined
};

// The ASSERT returns from this function before got is dereferenced, so a missing answer fails one
// case and the table goes on.
void check(const Case& c, const std::optional<QString>& got)
{
    if (c.expected) {
        ASSERT_TRUE(got.has_value()) << c.input;
        EXPECT_EQ(got->toStdString(), c.expected) << c.input;
    } else {
        EXPECT_FALSE(got.has_value()) << c.input << " -> " << got.value_or(QString()).toStdString();
    }
}
} // namespace

TEST(CalculatorTest, EvaluatesAndDeclines)
{
    // Spacing and context decide some readings: "5-3" is declined, while "5 - 3" and "5-3+1" are
    // calculations. A percentage is a plain hundredth, so adding 15% to 15000 gives 15000.15, not
    // 17250. Powers group from the right, 2^(3^2) = 512, and bind tighter than a leading sign, so
    // -2^2 is -4. A lone number, even signed or in parentheses, is declined.
    const Case cases[] = {
        {"2+2", "4"},
        {"10 / 4", "2.5"},
        {"1/3", "0.3333333333"},
        {"0.1 + 0.2", "0.3"},
        {"5-3", nullptr},
        {"2024-01-15", nullptr},
        {"5 - 3", "2"},
        {"5-3+1", "3"},
        {"12/31/2024", nullptr},
        {"1.2.3", nullptr},
        {"10/4", "2.5"},
        {"1,250 × 12", "15000"},
        {"1,250 × 12 + 15%", "15000.15"},
        {"1,25 * 2", nullptr},
        {"3 x 4", "12"},
        {"3 X (1+1)", "6"},
        {"3x4", nullptr},
        {"2 ** 10", "1024"},
        {"2^3^2", "512"},
        {"-2^2", "-4"},
        {"2^-1", "0.5"},
        {"200 * 15%", "30"},
        {"50%", nullptr},
        {"-5", nullptr},
        {"(5)", nullptr},
        {"42", nullptr},
        {"1/0", nullptr},
        {"0/0", nullptr},
        {"10^15", "1e+15"},
        {"10^14 + 1", "100000000000001"},
        {"2^0.5", "1.414213562"},
        {"2+2=", nullptr},
        {"2+2 apples", nullptr},
        {"5. + .5", "5.5"},
        {". + 1", nullptr},
        {"1..2 + 1", nullptr},
        {"8 ÷ 2 − 1 – 1", "2"},
        {"  3 * 3\n", "9"},
        {"", nullptr},
        {"(1+2", nullptr},
        {"1e3 + 1", nullptr},
        {"٣ + ٤", nullptr}, // digits of other scripts are not read
        {"-0 * 5", "0"},    // never "-0"
        {"0 * -1", "0"},
    };
    for (const Case& c : cases)
        check(c, Calculator::evaluate(QString::fromUtf8(c.input)));
}

TEST(CalculatorTest, Limits)
{
    // 201 characters of a valid calculation are declined; 200 are accepted.
    QString sum = QStringLiteral("1");
    // Each step adds two characters to the first one, so the length stays odd and stops at exactly
    // 1 + 2 * 99 = 199.
    while (sum.size() < 199)
        sum += QStringLiteral("+1");
    ASSERT_EQ(sum.size(), 199);
    EXPECT_TRUE(Calculator::evaluate(sum + u' ').has_value());
    EXPECT_EQ(Calculator::evaluate(sum + QStringLiteral("+1")), std::nullopt);

    // The limit is 30 digits in one number; both inputs are far below the length limit, so the
    // digit count decides.
    const QString digits30(30, u'1');
    EXPECT_TRUE(Calculator::evaluate(digits30 + QStringLiteral(" + 1")).has_value());
    EXPECT_EQ(Calculator::evaluate(QString(31, u'1') + QStringLiteral(" + 1")), std::nullopt);

    // The innermost text is 1+1 because a number in parentheses alone would be declined at any
    // depth.
    auto nested = [](int levels) { return QString(levels, u'(') + QStringLiteral("1+1") + QString(levels, u')'); };
    EXPECT_EQ(Calculator::evaluate(nested(39)), QStringLiteral("2"));
    EXPECT_EQ(Calculator::evaluate(nested(40)), std::nullopt);
    // Signs and powers count toward the same limit.
    EXPECT_EQ(Calculator::evaluate(QString(39, u'-') + QStringLiteral("1 + 1")), QStringLiteral("0"));
    // The 39 signs accepted above negate 1 an odd number of times, giving -1 + 1 = 0. A fortieth
    // would give 2, but is over the limit.
    EXPECT_EQ(Calculator::evaluate(QString(40, u'-') + QStringLiteral("1 + 1")), std::nullopt);
}

TEST(CalculatorTest, Format)
{
    EXPECT_EQ(Calculator::format(15000), QStringLiteral("15000"));
    EXPECT_EQ(Calculator::format(-0.0), QStringLiteral("0"));
    EXPECT_EQ(Calculator::format(2.5), QStringLiteral("2.5"));
    EXPECT_EQ(Calculator::format(1e15), QStringLiteral("1e+15"));
    // The largest whole number below 1e15 keeps all 15 digits, although a fraction such as 1/3
    // stops at ten.
    EXPECT_EQ(Calculator::format(999999999999999.0), QStringLiteral("999999999999999"));
    EXPECT_EQ(Calculator::format(0.000012345), QStringLiteral("1.2345e-05"));
    EXPECT_EQ(Calculator::format(-1.5), QStringLiteral("-1.5"));
}

TEST(UnitConverterTest, ConvertsAndDeclines)
{
    // A comma is a decimal sign here, so "1,000 m" means 1 m, whereas the calculator reads 1,250
    // as 1250. Spellings and letter case vary in the input, but the answer uses one symbol per
    // unit. Results are rounded to two decimals without trailing zeros, and a tiny negative result
    // shows as 0, not -0. The amount entered keeps its own digits, as in 0.001 kg.
    const Case cases[] = {
        {"5 km", "5 km = 3.11 mi"},
        {"5km", "5 km = 3.11 mi"},
        {"5 KM", "5 km = 3.11 mi"},
        {"5 Kilometres", "5 km = 3.11 mi"},
        {"100 f", "100 °F = 37.78 °C"},
        {"-40 c", "-40 °C = -40 °F"},
        {"37.5 deg c", "37.5 °C = 99.5 °F"},
        {"20 °C", "20 °C = 68 °F"},
        {"1,5 kg", "1.5 kg = 3.31 lb"},
        {"1,000 m", "1 m = 3.28 ft"},
        {"2 l", "2 L = 0.53 gal"},
        {"12 fl oz", "12 fl oz = 354.88 ml"},
        {"12 floz", "12 fl oz = 354.88 ml"},
        {"0.001 kg", "0.001 kg = 0 lb"},
        {"-0.001 kg", "-0.001 kg = 0 lb"},
        {"5 m", "5 m = 16.4 ft"},
        {"10 in", "10 in = 25.4 cm"},
        {"60 mph", "60 mph = 96.56 km/h"},
        {"100 km/h", "100 km/h = 62.14 mph"},
        {"3 mi", "3 mi = 4.83 km"},
        {"  7 lbs \n", "7 lb = 3.18 kg"},
        {"km 5", nullptr},
        {"+5 km", nullptr},
        {"5 km/s", nullptr},
        {"5 km.", nullptr},
        {"5 kilometers away", nullptr},
        {"5", nullptr},
        {"5e3 m", nullptr},
        {"1.5.2 m", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases)
        check(c, UnitConverter::convert(QString::fromUtf8(c.input)));
}

TEST(UnitConverterTest, LengthLimit)
{
    // The padding sits between number and unit, where trimming the ends cannot shorten the text.
    const QString padded = QStringLiteral("5") + QString(34, u' ') + QStringLiteral("km"); // 37 characters
    EXPECT_TRUE(UnitConverter::convert(padded).has_value());
    // 1 + 37 + 2 = 40 characters is the longest input accepted; one more space is declined.
    const QString forty = QStringLiteral("5") + QString(37, u' ') + QStringLiteral("km");
    EXPECT_TRUE(UnitConverter::convert(forty).has_value());
    const QString fortyOne = QStringLiteral("5") + QString(38, u' ') + QStringLiteral("km");
    EXPECT_EQ(UnitConverter::convert(fortyOne), std::nullopt);
}
