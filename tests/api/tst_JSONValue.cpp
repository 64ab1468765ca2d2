/*
 * Checks JSONValue as a reader, a writer and a value: text is parsed, written back, read through
 * typed accessors and compared. Some tests parse what was just encoded, so reading and writing
 * must agree with each other as well as with the literals. Failure shows in two ways: parse gives
 * an empty optional, while encoding something JSON can't express gives the text "null". An
 * accessor asked for the wrong kind also gives an empty optional, which is not the same as a JSON
 * null.
 */
#include "api/JSONValue.h"
#include "common/Utf8.h"

#include <QDateTime>
#include <QVariant>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using larkspan::JSONValue;

namespace {

// On a bad literal this reports the text and returns a JSON null, so the calling test still runs
// its own checks.
JSONValue parsed(const char* text)
{
    auto v = JSONValue::parse(QString::fromUtf8(text));
    EXPECT_TRUE(v.has_value()) << text;
    return v.value_or(JSONValue());
}

} // namespace

TEST(JSONValueTest, ParsesAndWritesCompactSortedText)
{
    const JSONValue v = parsed(R"({"a":1})");
    ASSERT_TRUE(v.objectPtr());
    EXPECT_EQ(v[q("a")], JSONValue(1));
    EXPECT_EQ(v.encoded(), q(R"({"a":1})"));

    // Inserted as b, a, c but written sorted, in the nested object too. Other tests rely on this
    // when they compare whole encoded texts.
    JSONValue::Object o;
    o[q("b")] = JSONValue(2);
    o[q("a")] = JSONValue(1);
    o[q("c")] = JSONValue(JSONValue::Object{{q("z"), JSONValue(true)}, {q("y"), JSONValue()}});
    EXPECT_EQ(JSONValue(o).encoded(), q(R"({"a":1,"b":2,"c":{"y":null,"z":true}})"));

    EXPECT_EQ(JSONValue(q("a/b")).encoded(), q(R"("a/b")"));
    // Quotes, backslashes and control characters are escaped, the tab by its short form and U+0001
    // by number. Characters beyond ASCII are written as they are.
    EXPECT_EQ(JSONValue(q("tab\there \"q\" \\ \x01 é 😀")).encoded(), q("\"tab\\there \\\"q\\\" \\\\ \\u0001 é 😀\""));
}

TEST(JSONValueTest, PrettyFormIsReadableAndReadsBack)
{
    const JSONValue v = parsed(R"({"b":[1,2,{}],"a":"x/y","e":[]})");
    const QString pretty = v.encoded(true);
    EXPECT_TRUE(pretty.contains(QLatin1Char('\n')));
    EXPECT_TRUE(pretty.contains(q("x/y")));
    // Compares positions, not the whole text, so the indentation may change as long as keys stay
    // sorted and the result reads back.
    EXPECT_LT(pretty.indexOf(q("\"a\"")), pretty.indexOf(q("\"b\"")));
    EXPECT_EQ(JSONValue::parse(pretty), v);
}

TEST(JSONValueTest, NumbersAreWrittenInTheirShortestForm)
{
    // Whole numbers lose their fraction and 0.1 stays 0.1. Minus zero is written as "0", which
    // still passes the read-back check below because 0.0 equals -0.0. Exponents carry a sign and
    // at least two digits, as in "1.5e-07".
    const std::pair<double, const char*> table[] = {
        {1.0, "1"},
        {-0.0, "0"},
        {2.5, "2.5"},
        {-3.0, "-3"},
        {0.1, "0.1"},
        {1e300, "1e+300"},
        {123456789012.0, "123456789012"},
        {9007199254740992.0, "9007199254740992"},
        {1.5e-7, "1.5e-07"},
    };
    for (const auto& [value, text] : table) {
        EXPECT_EQ(JSONValue(value).encoded(), q(text)) << value;
        EXPECT_EQ(JSONValue::parse(JSONValue(value).encoded()), JSONValue(value)) << value;
    }
    // Beyond 2^53 every number is a double: 2^53 + 1 reads back as 2^53.
    EXPECT_EQ(parsed("9007199254740993").toInt(), 9007199254740992LL);
    // Values that cannot be written make the whole text "null".
    EXPECT_EQ(JSONValue(std::numeric_limits<double>::infinity()).encoded(), q("null"));
    EXPECT_EQ(JSONValue(JSONValue::Array{JSONValue(1), JSONValue(std::nan(""))}).encoded(), q("null"));
    // A high surrogate without its low half has no UTF-8 form, so this string can't be written.
    QString lone;
    lone += QChar(0xD800);
    EXPECT_EQ(JSONValue(lone).encoded(), q("null"));
}

TEST(JSONValueTest, IntegerReadingTruncatesAndClamps)
{
    EXPECT_EQ(JSONValue(1e300).toInt(), std::numeric_limits<qint64>::max());
    EXPECT_EQ(JSONValue(-1e300).toInt(), std::numeric_limits<qint64>::min());
    // This is 2^63, one more than the largest qint64. The clamp has to act before the conversion,
    // because casting such a double to qint64 is undefined in C++.
    EXPECT_EQ(JSONValue(9223372036854775808.0).toInt(), std::numeric_limits<qint64>::max());
    EXPECT_EQ(JSONValue(3.99).toInt(), 3);
    // Cut toward zero, so -3 and not -4.
    EXPECT_EQ(JSONValue(-3.99).toInt(), -3);
    // NaN and infinity are refused, not clamped as 1e300 is.
    EXPECT_EQ(JSONValue(std::nan("")).toInt(), std::nullopt);
    EXPECT_EQ(JSONValue(std::numeric_limits<double>::infinity()).toInt(), std::nullopt);
    EXPECT_EQ(JSONValue(q("7")).toInt(), std::nullopt);
}

TEST(JSONValueTest, AccessorsNeverConvertBetweenCases)
{
    EXPECT_EQ(JSONValue(1).boolean(), std::nullopt);
    EXPECT_EQ(JSONValue().string(), std::nullopt);
    EXPECT_EQ(JSONValue(true).number(), std::nullopt);
    EXPECT_EQ(JSONValue(q("x")).array(), std::nullopt);
    EXPECT_EQ(JSONValue(1).object(), std::nullopt);
    EXPECT_EQ(parsed("[1]")[q("a")], std::nullopt);
    EXPECT_EQ(parsed(R"({"b":1})")[q("a")], std::nullopt);
    EXPECT_EQ(parsed(R"({"a":null})")[q("a")], JSONValue()); // present, and null
    EXPECT_EQ(parsed("0").boolean(), std::nullopt);          // numbers never read as Booleans
    EXPECT_EQ(parsed("1").kind(), JSONValue::Kind::Number);
}

TEST(JSONValueTest, RejectsTextThatIsNotJSON)
{
    const char* bad[] = {"",         "{",     "nul",     "nulll",       "tru",          "[1,]",    "{\"a\"}",
                         "{\"a\":}", "{a:1}", "01",      "1.",          ".5",           "-",       "1e",
                         "+1",       "\"abc", "\"\\x\"", "\"\\ud800\"", "\"\\udc00x\"", "[1] [2]", "\"a\nb\"",
                         "1e400",    "NaN",   "'a'"};
    for (const char* text : bad)
        EXPECT_EQ(JSONValue::parse(q(text)), std::nullopt) << text;
    // Needs the byte form of parse: on the way into a QString, the stray 0xFF would already have
    // been replaced.
    EXPECT_EQ(JSONValue::parse(QByteArray("\"\xff\"")), std::nullopt); // not UTF-8

    // Nesting deeper than the reader allows is refused instead of exhausting the stack.
    EXPECT_EQ(JSONValue::parse(QByteArray(100000, '[') + QByteArray(100000, ']')), std::nullopt);
    // Depth 100 has to work, so the limit may lie anywhere from 100 to just under 100000.
    EXPECT_TRUE(JSONValue::parse(QByteArray(100, '[') + QByteArray(100, ']')).has_value());
}

TEST(JSONValueTest, ReadsEveryCaseAndEscape)
{
    // The escapes d83d and de00 are two halves that must be joined into one emoji.
    const JSONValue v =
        parsed(" { \"n\" : -1.25e2 , \"s\":\"\\u00e9\\ud83d\\ude00\\/\\b\\f\\n\\r\\t\", \"a\":[true,false,null],"
               "\"o\":{} } ");
    EXPECT_EQ(v[q("n")], JSONValue(-125.0));
    EXPECT_EQ(v[q("s")], JSONValue(q("é😀/\b\f\n\r\t")));
    EXPECT_EQ(v[q("a")], JSONValue(JSONValue::Array{JSONValue(true), JSONValue(false), JSONValue()}));
    EXPECT_EQ(v[q("o")], JSONValue(JSONValue::Object{}));
    // With a repeated key, the last value wins.
    EXPECT_EQ(parsed(R"({"k":1,"k":2})")[q("k")], JSONValue(2));
    // Too small a number reads as zero, whereas one too large, such as 1e400, is refused.
    EXPECT_EQ(parsed("1e-400"), JSONValue(0.0));
}

TEST(JSONValueTest, EqualityFollowsTheValueRules)
{
    EXPECT_EQ(parsed(R"({"a":1,"b":[1,2]})"), parsed(R"({"b":[1,2],"a":1})"));
    EXPECT_NE(parsed("[1,2]"), parsed("[2,1]"));
    EXPECT_NE(JSONValue(1), JSONValue(q("1")));
    EXPECT_EQ(JSONValue(0.0), JSONValue(-0.0));
    // NaN is unequal to NaN, as in IEEE 754, so equality can't be used to look for one.
    EXPECT_NE(JSONValue(std::nan("")), JSONValue(std::nan("")));
    // One code point against an e plus a combining accent. Equal strings may thus differ in
    // length, and a hash or comparison of the raw characters wouldn't agree with this equality.
    EXPECT_EQ(JSONValue(q("\u00e9")), JSONValue(q("e\u0301"))); // canonical equivalence
    EXPECT_NE(JSONValue(q("e")), JSONValue(q("\u00e9")));
    EXPECT_EQ(JSONValue(), JSONValue());
    EXPECT_NE(JSONValue(), JSONValue(false));
    EXPECT_NE(parsed(R"({"a":1})"), parsed(R"({"a":1,"b":2})"));
}

TEST(JSONValueTest, BuildsFromUntypedValues)
{
    const QVariantMap map{{q("k"), QVariant(2.5)}};
    const QVariantList list{QVariant(q("t")), QVariant(true), QVariant(qint64(42)), QVariant(map)};
    const JSONValue v = JSONValue::from(QVariant(list));
    const JSONValue expected(JSONValue::Array{JSONValue(q("t")), JSONValue(true), JSONValue(42),
                                              JSONValue(JSONValue::Object{{q("k"), JSONValue(2.5)}})});
    EXPECT_EQ(v, expected);
    // A type without a JSON counterpart becomes null, not its string form, so the actual time
    // doesn't matter.
    EXPECT_EQ(JSONValue::from(QVariant(QDateTime::currentDateTimeUtc())), JSONValue());
    EXPECT_EQ(JSONValue::from(QVariant(7)), JSONValue(7));
    EXPECT_EQ(JSONValue::from(QVariant()), JSONValue());
}

TEST(JSONValueTest, CopiesAreIndependent)
{
    JSONValue::Object inner{{q("x"), JSONValue(1)}};
    JSONValue a(JSONValue::Array{JSONValue(inner)});
    JSONValue b = a;
    // The array in a was built from a copy of inner, so neither this change nor the new array
    // assigned to b may show in a.
    inner[q("x")] = JSONValue(2);
    b = JSONValue(JSONValue::Array{JSONValue(inner)});
    EXPECT_EQ(a.encoded(), q(R"([{"x":1}])"));
    EXPECT_EQ(b.encoded(), q(R"([{"x":2}])"));
}
