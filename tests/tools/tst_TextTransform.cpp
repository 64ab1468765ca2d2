/*
 * Runs text through each kind of transform and compares the result with an exact expected string,
 * or with no value where the transform must decline. Most tests fill a table of transform, input
 * and expected text and pass each row to one checking helper; the others call the static parsers,
 * the menu titles or the applicability test directly. The fixture pins ICU's process-wide default
 * locale for each test, since case mapping and sorting can depend on it, and puts the old one back
 * afterwards. It also owns a placeholder map and a context with keyboard layouts, which a test
 * must pass explicitly, because a default context has neither.
 */
#include "tools/KeyboardLayoutFix.h"
#include "tools/TextTransform.h"

#include "common/TestEnv.h"
#include "fakes/FakeKeyboardLayouts.h"
#include "privacy/PlaceholderMap.h"
#include "common/Utf8.h"

#include <gtest/gtest.h>

#include <unicode/locid.h>

using namespace larkspan;
using T = TextTransform;

namespace {
// One table row. An expected "" and an expected nullptr differ: slug of "!!!" must give a present
// but empty string, while camelCase of "--" must give no value at all.
struct ApplyCase {
    T::Case transform;
    const char* text;
    const char* expected; // nullptr: absent
};

// Applies one row and names the transform and the input in the failure message, because every row
// of a table fails at the same source line. A fatal assertion here returns from this helper only,
// so the caller's loop still goes on to the remaining rows.
void checkApply(const ApplyCase& c, const TextTransformContext& context = {})
{
    const auto got = T(c.transform).apply(q(c.text), context);
    const std::string name = T(c.transform).rawValue().toStdString();
    // Tests the pointer, not the text, so a row expecting "" takes this branch and still requires
    // a value.
    if (c.expected) {
        ASSERT_TRUE(got.has_value()) << name << " of [" << c.text << "]";
        EXPECT_EQ(got->toStdString(), c.expected) << name << " of [" << c.text << "]";
    } else {
        EXPECT_FALSE(got.has_value()) << name << " of [" << c.text << "] -> " << got.value_or(QString()).toStdString();
    }
}

// GoogleTest makes a fresh fixture object for each test, so placeholders remembered by one test
// are not seen by the next.
class TextTransformTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UErrorCode status = U_ZERO_ERROR;
        // Saved before the default is replaced; the other way round, TearDown would restore the US
        // locale instead of the original.
        savedLocale = icu::Locale::getDefault();
        icu::Locale::setDefault(icu::Locale::getUS(), status);
    }
    // Runs even when an assertion ended the test body early, so a locale set inside a test does
    // not leak into later ones.
    void TearDown() override
    {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(savedLocale, status);
    }
    icu::Locale savedLocale;
    // Must stay declared above the context, which holds its address: members are destroyed in
    // reverse order, so the map outlives the pointer to it.
    PlaceholderMap placeholders;
    // A desktop with Russian, Greek and Hebrew layouts, and the map masking remembers its
    // placeholders in.
    const TextTransformContext context{
        std::make_shared<KeyboardLanguages>(std::make_shared<FakeKeyboardLayouts>(QSet<QString>{"ru", "el", "he"})),
        &placeholders, nullptr};
};
} // namespace

// Pins three identities of a transform to each other: its title, its id and its position in the
// list. Renaming a title or reordering the cases breaks this test.
TEST_F(TextTransformTest, TitlesAreTheStoredIdentity)
{
    const QList<T>& all = T::allCases();
    ASSERT_EQ(all.size(), 33);
    EXPECT_EQ(all.first().rawValue(), q("UPPERCASE"));
    EXPECT_EQ(all.last().rawValue(), q("Remove hidden characters"));
    QSet<QString> titles;
    for (qsizetype i = 0; i < all.size(); ++i) {
        // Enum values must run from 0 in list order, so a case inserted in the middle of only one
        // of the two shows up here as a shift.
        EXPECT_EQ(int(all[i].value()), int(i));
        EXPECT_EQ(T::fromTitle(all[i].rawValue()), all[i]);
        EXPECT_EQ(all[i].id(), all[i].rawValue());
        titles.insert(all[i].rawValue());
    }
    // Two cases sharing a title would collapse into one set entry and leave 32.
    EXPECT_EQ(titles.size(), 33);
    EXPECT_EQ(T::fromTitle(q("UPPERCASE")), T(T::upper));
    // Lookup is exact: other letter case, a trailing space and an empty title all find nothing.
    EXPECT_EQ(T::fromTitle(q("uppercase")), std::nullopt);
    EXPECT_EQ(T::fromTitle(q("UPPERCASE ")), std::nullopt);
    EXPECT_EQ(T::fromTitle(QString()), std::nullopt);
    EXPECT_EQ(T::fromTitle(q("Decode login token (JWT)")), T(T::jwt));
    EXPECT_EQ(textTransformFromString(toString(T::tableToHTML)), T(T::tableToHTML));
}

TEST_F(TextTransformTest, CaseAndWhitespace)
{
    // Some rows change length: "straße" grows from six to seven letters, and İ becomes i plus a
    // combining dot. A capital sigma at the end of a word must become ς, not σ. In
    // "parseHTTPResponse" the only word break is between e and H, so the second word is
    // HTTPResponse and comes out as "Httpresponse".
    const ApplyCase cases[] = {
        {T::upper, "straße ǆ", "STRASSE Ǆ"},
        {T::lower, "ΣΊΣΥΦΟΣ İ", "σίσυφος i̇"},
        {T::title, "hello wORLD-wide o'neil", "Hello World-Wide O'neil"},
        {T::trim, " \t\n word \r\n", "word"},
        {T::singleLine, "  one \n\n \t \r\n two\u2028three  ", "one two three"},
        {T::singleLine, "a\n   \nb", "a b"},
        {T::slug, "Héllo, Wörld! Ünïcödé 2024", "hello-world-unicode-2024"},
        {T::slug, "Привет мир — ελληνικά", "привет-мир-ελληνικα"},
        {T::slug, "!!!", ""},
        {T::quote, "one\n\nthree", "> one\n> \n> three"},
        {T::quote, "one\r\ntwo", "> one\n> two"},
        {T::quote, "", "> "},
        {T::camelCase, "HELLO WORLD", "helloWorld"},
        {T::camelCase, "make_it-work now", "makeItWorkNow"},
        {T::camelCase, "parseHTTPResponse", "parseHttpresponse"},
        {T::camelCase, "--", nullptr},
        {T::snakeCase, "myHTTPServer", "my_httpserver"},
        {T::snakeCase, "Hello World 2", "hello_world_2"},
        {T::snakeCase, "version2Alpha", "version2alpha"}, // digits never split a word
        {T::snakeCase, "!!", nullptr},
        {T::plainText, "as is ", "as is "},
    };
    for (const ApplyCase& c : cases)
        checkApply(c);
}

TEST_F(TextTransformTest, Words)
{
    // A word breaks where a lower-case letter is followed by an upper-case one, and at separators,
    // which are dropped.
    EXPECT_EQ(T::words(q("oneTwoThree")), (QStringList{"one", "Two", "Three"}));
    EXPECT_EQ(T::words(q("snake_case-words")), (QStringList{"snake", "case", "words"}));
    // L followed by V is upper after upper, so there is no break inside "URLValue".
    EXPECT_EQ(T::words(q("getURLValue")), (QStringList{"get", "URLValue"}));
    EXPECT_EQ(T::words(q("abc123def")), (QStringList{"abc123def"}));
    // Blank text gives an empty list, not a list holding one empty word.
    EXPECT_EQ(T::words(q("  ")), QStringList());
}

TEST_F(TextTransformTest, Lines)
{
    // Sorting is by language rules, not code points: the empty line comes first, a before A, é
    // between e and f, and digit runs compare as numbers, so file9 precedes file10. The break at
    // the end of "b\r\na\r\n" leaves an empty last line, which therefore moves to the front.
    // Removing duplicates keeps the first occurrence, respects letter case and counts empty lines
    // as equal to each other.
    const ApplyCase cases[] = {
        {T::sortLines, "b\na\nB\n\nA", "\na\nA\nb\nB"},
        {T::sortLines, "file10\nfile9\nfile1", "file1\nfile9\nfile10"},
        {T::sortLines, "b\r\na\r\n", "\na\nb"}, // CR LF is one break
        {T::sortLines, "é\nf\ne", "e\né\nf"},
        {T::uniqueLines, "a\nA\na\n\n\nb", "a\nA\n\nb"},
        {T::uniqueLines, "caf\u00e9\ncafe\u0301", "caf\u00e9"}, // canonically equal
        {T::uniqueLines, "x\r\ny\r\nx", "x\ny"},
    };
    for (const ApplyCase& c : cases)
        checkApply(c);
}

TEST_F(TextTransformTest, SortingUnderThePosixLocaleUsesTheRootOrder)
{
    // A C or POSIX environment gives ICU the "en_US_POSIX" locale, whose order is raw code order.
    for (const char* name : {"en_US_POSIX", "c", "posix"}) {
        // Reset for each name, because ICU functions do nothing when handed a status that already
        // holds an error.
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(name), status);
        ASSERT_TRUE(U_SUCCESS(status)) << name;
        // Raw code order would fail these rows: Z (U+005A) would come before e (U+0065), é
        // (U+00E9) after f, and file10 before file9.
        const ApplyCase cases[] = {
            {T::sortLines, "b\na\nB\n\nA", "\na\nA\nb\nB"},
            {T::sortLines, "file10\nfile9\nfile1", "file1\nfile9\nfile10"},
            {T::sortLines, "é\nf\ne\nZ", "e\né\nf\nZ"},
        };
        for (const ApplyCase& c : cases)
            checkApply(c);
    }
}

TEST_F(TextTransformTest, EncodersAndDecoders)
{
    const ApplyCase cases[] = {
        {T::urlEncode, "a b&c/é~ж.-_", "a%20b%26c%2Fé~ж.-_"},
        {T::urlEncode, "100% 😀", "100%25%20%F0%9F%98%80"},
        {T::urlDecode, "a%20b%2Fc%C3%A9", "a b/cé"},
        {T::urlDecode, "100%", nullptr},
        {T::urlDecode, "%zz%20", nullptr},
        {T::urlDecode, "%FF%FE", nullptr}, // not UTF-8
        {T::jsonString, "say \"hi\"\n\tpath/to\\x \u0001", "say \\\"hi\\\"\\n\\tpath/to\\\\x \\u0001"},
        {T::jsonString, "", ""},
        {T::base64Encode, "hello", "aGVsbG8="},
        {T::base64Encode, "", ""},
        {T::base64Decode, "aGVsbG8gd29ybGQ=", "hello world"},
        {T::base64Decode, "aGVsbG8gd29ybGQ", "hello world"}, // padding added
        {T::base64Decode, "aGVsbG8=", "hello"},              // exactly 8 characters
        {T::base64Decode, "aGVsbG8", nullptr},               // 7 characters
        {T::base64Decode, "//79/A==", nullptr},              // bytes that are not UTF-8
        {T::base64Decode, "AAECAwQFBgcICQ==", nullptr},      // control characters
        {T::base64Decode, "aGVs bG8=", nullptr},
        {T::base64Decode, "aGVsbG8===", nullptr},
        {T::base64Decode, "PD94bWw_Pz4-",
         "<?xml?"
         "?>>"}, // URL-safe alphabet
        {T::sha256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {T::sha256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    };
    for (const ApplyCase& c : cases)
        checkApply(c);
}

TEST_F(TextTransformTest, Base64PrintableShare)
{
    // 19 letters and one control character: exactly 95 % printable is accepted; 18 and 2 is not.
    const QString ok = QString(19, u'a') + QChar(0x01);
    EXPECT_EQ(T::base64Decoded(QString::fromLatin1(ok.toUtf8().toBase64())), ok);
    const QString bad = QString(18, u'a') + QChar(0x01) + QChar(0x02);
    EXPECT_EQ(T::base64Decoded(QString::fromLatin1(bad.toUtf8().toBase64())), std::nullopt);
    // Line breaks must count as printable: 3 of these 19 characters are breaks, and without them
    // the share would be 16 of 19, about 84 %, and the text would be declined.
    const QString lines = QStringLiteral("line one\r\nline two\n");
    EXPECT_EQ(T::base64Decoded(QString::fromLatin1(lines.toUtf8().toBase64())), lines);
}

TEST_F(TextTransformTest, PrettyJSON)
{
    // Keys are sorted at every level while arrays keep their order. The 23-digit number must come
    // back digit for digit, which a round trip through a double would not do.
    EXPECT_EQ(T(T::prettyJSON).apply(q(R"({"b":[1,2,{"z":null,"a":true}],"a":"x/y","n":12345678901234567890123})")),
              q("{\n  \"a\": \"x/y\",\n  \"b\": [\n    1,\n    2,\n    {\n      \"a\": true,\n      \"z\": null\n    "
                "}\n  ],\n"
                "  \"n\": 12345678901234567890123\n}"));
    EXPECT_EQ(T(T::prettyJSON).apply(q(" [ ] ")), q("[]"));
    EXPECT_EQ(T(T::prettyJSON).apply(q("{}")), q("{}"));
    // Numbers keep their spelling, here -1.50e+3, and escapes are decoded where the character can
    // stand for itself: the surrogate pair becomes one emoji, but the line break and the quote
    // stay escaped.
    EXPECT_EQ(T(T::prettyJSON).apply(q(R"({"s":"\u00e9\ud83d\ude00\n\"","e":-1.50e+3})")),
              q("{\n  \"e\": -1.50e+3,\n  \"s\": \"é😀\\n\\\"\"\n}"));
    // The scalars 42, "text" and null are valid JSON but declined, since the top level must be an
    // object or an array. The others break the grammar, hold half a surrogate pair or have a raw
    // tab inside a string.
    const char* rejected[] = {"",        "42",   "\"text\"", "null",          "{",          "[1,]",      "{\"a\":1,}",
                              "[01]",    "[1.]", "[.5]",     "[\"\\ud800\"]", "[\"a\tb\"]", "{\"a\" 1}", "[1] x",
                              "{'a':1}", "[NaN]"};
    for (const char* text : rejected)
        EXPECT_EQ(T(T::prettyJSON).apply(q(text)), std::nullopt) << text;
    EXPECT_FALSE(T(T::prettyJSON).isApplicable(q("42")));
    EXPECT_TRUE(T(T::prettyJSON).isApplicable(q("[1]")));
    // Deep nesting is declined, not a crash.
    EXPECT_EQ(T(T::prettyJSON).apply(QString(100000, u'[') + QString(100000, u']')), std::nullopt);
}

TEST_F(TextTransformTest, Links)
{
    const ApplyCase cases[] = {
        {T::stripTracking, "https://example.com/p?a=1&utm_source=x&b=2&fbclid=abc#frag",
         "https://example.com/p?a=1&b=2#frag"},
        {T::stripTracking, " https://example.com/p?UTM_Source=x&gclid=1 ", "https://example.com/p"},
        {T::stripTracking, "https://example.com/p", "https://example.com/p"},
        {T::stripTracking, "http://a.com/?utm_x=1&_ga=2&ref=3", "http://a.com/?ref=3"},
        {T::stripTracking, "https://a.com/?q=%20x&mc_cid=1", "https://a.com/?q=%20x"},
        {T::stripTracking, "ftp://a.com/?utm_source=1", nullptr},
        {T::stripTracking, "see https://a.com", nullptr},
        {T::markdownLink, "https://www.example.com/path?x=1", "[example.com](https://www.example.com/path?x=1)"},
        {T::markdownLink, "  http://docs.www.site.org  ", "[docs.site.org](http://docs.www.site.org)"},
        {T::markdownLink, "mailto:a@b.c", nullptr},
        {T::markdownLink, "HTTPS://example.com", nullptr},
        {T::markdownLink, "https://", nullptr},
    };
    for (const ApplyCase& c : cases)
        checkApply(c);
}

TEST_F(TextTransformTest, Timestamps)
{
    // Nine digits are too few. The next two rows pad to ten digits, so they test the date instead:
    // the earliest second accepted is the start of 2001 in UTC.
    EXPECT_EQ(T::timestampDate(q("978307199")), std::nullopt);
    EXPECT_EQ(T::timestampDate(q("0978307199")), std::nullopt);
    EXPECT_EQ(T::timestampDate(q("0978307200")), QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC));
    // Thirteen digits are read as milliseconds. The first moment of 2100 is still accepted, and
    // one millisecond later is not.
    EXPECT_EQ(T::timestampDate(q("4102444800000")), QDateTime(QDate(2100, 1, 1), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(T::timestampDate(q("4102444800001")), std::nullopt);
    EXPECT_EQ(T::timestampDate(q("17657930791")), std::nullopt);  // 11 digits
    EXPECT_EQ(T::timestampDate(q("176579307912")), std::nullopt); // 12 digits
    EXPECT_EQ(T::timestampDate(q(" 1765607279")), QDateTime::fromSecsSinceEpoch(1765607279, Qt::UTC));
    EXPECT_EQ(T::timestampDate(q("1765607279123"))->toMSecsSinceEpoch(), 1765607279123);
    // Digits of other scripts are declined, though Unicode classes them as digits.
    EXPECT_EQ(T::timestampDate(q("١٧٦٥٦٠٧٢٧٩")), std::nullopt);
    const auto text = T(T::timestamp).apply(q("1765607279"));
    ASSERT_TRUE(text);
    // The UTC time in brackets is the part checked to the second: 1765607279 is 23279 seconds, or
    // 6:27:59, into 13 December 2025.
    EXPECT_TRUE(text->endsWith(q(" (2025-12-13T06:27:59Z)"))) << text->toStdString();
    EXPECT_TRUE(text->contains(q("2025"))) << text->toStdString();
}

TEST_F(TextTransformTest, LoginTokens)
{
    // Encodes one token part as JWTs do: the URL-safe alphabet without "=" padding.
    auto piece = [](const char* json) {
        return QString::fromLatin1(
            QByteArray(json).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    };
    const QString header = piece(R"({"typ":"JWT","alg":"HS256"})");
    const QString payload = piece(R"({"sub":"1234567890","name":"Jo/e","iat":1516239022})");
    const QString expected =
        q("Header\n{\n  \"alg\": \"HS256\",\n  \"typ\": \"JWT\"\n}\n\nPayload\n{\n  \"iat\": 1516239022,\n"
          "  \"name\": \"Jo/e\",\n  \"sub\": \"1234567890\"\n}");
    // The signature is made up and the token is still shown, so only its place in the token
    // matters to the result, which holds the header and payload alone.
    EXPECT_EQ(T::jwtJSON(header + u'.' + payload + QStringLiteral(".sig-_nature")), expected);
    EXPECT_EQ(T::jwtJSON(QStringLiteral("  ") + header + u'.' + payload + QStringLiteral(".\n")),
              expected); // empty signature
    // There must be exactly three parts: two, and the five in the next check, are declined.
    EXPECT_EQ(T::jwtJSON(header + u'.' + payload), std::nullopt);
    EXPECT_EQ(T::jwtJSON(header + u'.' + payload + QStringLiteral(".a.b")), std::nullopt);
    // The header must be a JSON object with an "alg" key. An empty object fails, and so does an
    // array that merely contains the string "alg".
    EXPECT_EQ(T::jwtJSON(piece(R"({"typ":"JWT"})") + u'.' + payload + QStringLiteral(".s")), std::nullopt);
    EXPECT_EQ(T::jwtJSON(piece("{}") + u'.' + payload + QStringLiteral(".s")), std::nullopt);
    EXPECT_EQ(T::jwtJSON(piece(R"(["alg"])") + u'.' + payload + QStringLiteral(".s")), std::nullopt);
    EXPECT_EQ(T::jwtJSON(header + QStringLiteral(".bm90IGpzb24.s")), std::nullopt);
    // The payload is held to less than the header: an array will do.
    EXPECT_TRUE(T::jwtJSON(header + u'.' + piece("[1,2]") + QStringLiteral(".s")).has_value());
    EXPECT_TRUE(T(T::jwt).isApplicable(header + u'.' + payload + QStringLiteral(".s")));
    EXPECT_FALSE(T(T::jwt).isApplicable(q("a.b.c")));
}

TEST_F(TextTransformTest, HandsOverToTheTools)
{
    // One or two rows per tool show that the hand-over works. The comma in "1,250" groups
    // thousands, and a lone number is no calculation. The Hebrew row runs the other way, from
    // Hebrew letters to the Latin ones on the same keys.
    const ApplyCase cases[] = {
        {T::calculate, "1,250 × 12", "15000"},
        {T::calculate, "42", nullptr},
        {T::convertUnits, "5 km", "5 km = 3.11 mi"},
        {T::tableToCSV, "a\tb\n1\t\"x,y\"", "a,b\n1,\"x,y\""},
        {T::tableToMarkdown, "a,b\n1,2", "| a | b |\n| --- | --- |\n| 1 | 2 |"},
        {T::tableToHTML, "| a | b |\n|---|---|\n| 1 | 2 |",
         "<table>\n  <tr><th>a</th><th>b</th></tr>\n  <tr><td>1</td><td>2</td></tr>\n</table>"},
        {T::tableToCSV, "no table", nullptr},
        {T::fixKeyboardRussian, "ghbdtn", "привет"},
        {T::fixKeyboardGreek, "kalhmera", "καλημερα"},
        {T::fixKeyboardHebrew, "שלום", "akuo"},
    };
    for (const ApplyCase& c : cases)
        checkApply(c, context);
    // Without enabled layouts there is nothing to fix.
    checkApply({T::fixKeyboardRussian, "ghbdtn", nullptr});
}

TEST_F(TextTransformTest, MenuTitles)
{
    // The title names the language the text would turn into, so the same transform reads "Russian"
    // for Latin input and "English" for Cyrillic. No context is passed: titles do not depend on
    // the enabled layouts.
    EXPECT_EQ(T(T::fixKeyboardRussian).menuTitle(q("ghbdtn")), q("Russian (fix keyboard language)"));
    EXPECT_EQ(T(T::fixKeyboardRussian).menuTitle(q("руддщ")), q("English (fix keyboard language)"));
    // Where the direction is unclear the title stays neutral: the two letters "ab" do not settle
    // it, nor does an even split such as "abγδ", while four Latin letters of five in "abcdש" do.
    EXPECT_EQ(T(T::fixKeyboardRussian).menuTitle(q("ab")), q("Fix keyboard language (Russian)"));
    EXPECT_EQ(T(T::fixKeyboardHebrew).menuTitle(q("abcdש")), q("Hebrew (fix keyboard language)"));
    EXPECT_EQ(T(T::fixKeyboardGreek).menuTitle(q("abγδ")), q("Fix keyboard language (Greek)"));
    EXPECT_EQ(T(T::upper).menuTitle(q("ghbdtn")), q("UPPERCASE"));
}

TEST_F(TextTransformTest, Applicability)
{
    TextTransformContext machine;
    // Collects every transform offered for a text. It captures the context by reference, so the
    // assignment further down changes what later calls see.
    auto offered = [&machine](const QString& text) {
        QSet<T::Case> out;
        for (const T& t : T::allCases())
            if (t.isApplicable(text, machine))
                out.insert(t.value());
        return out;
    };
    // Offered for any text, even an empty one. The comparisons below are on whole sets, so a
    // transform newly offered for plain words fails them and must be added here.
    const QSet<T::Case> always = {T::upper,      T::lower,     T::title,     T::slug,      T::urlEncode,    T::quote,
                                  T::jsonString, T::camelCase, T::snakeCase, T::plainText, T::base64Encode, T::sha256};
    // Without enabled keyboard layouts no text is offered a keyboard fix.
    EXPECT_EQ(offered(QString()), always);
    EXPECT_EQ(offered(q("word")), always);
    EXPECT_EQ(offered(q("  word  ")), always + QSet<T::Case>{T::trim});
    EXPECT_FALSE(offered(q("ghbdtn")).contains(T::fixKeyboardRussian));
    // From here on the keyboard layouts and the placeholder map are available to the offers.
    machine = context;

    const QSet<T::Case> link = offered(q("https://example.com/page"));
    EXPECT_TRUE(link.contains(T::markdownLink));
    // Not offered because nothing would change, although applying it to such a link returns the
    // link.
    EXPECT_FALSE(link.contains(T::stripTracking));
    const QSet<T::Case> tracked = offered(q("https://example.com/page?utm_medium=mail"));
    EXPECT_TRUE(tracked.contains(T::markdownLink));
    EXPECT_TRUE(tracked.contains(T::stripTracking));

    // The final break is enough to offer joining lines, but the empty rest after it does not count
    // as a second line to sort.
    const QSet<T::Case> oneLine = offered(q("one line\n"));
    EXPECT_TRUE(oneLine.contains(T::singleLine));
    EXPECT_FALSE(oneLine.contains(T::sortLines));
    EXPECT_FALSE(oneLine.contains(T::uniqueLines));
    const QSet<T::Case> twoLines = offered(q("b\na"));
    EXPECT_TRUE(twoLines.contains(T::sortLines));
    EXPECT_TRUE(twoLines.contains(T::uniqueLines));

    // A percent sign counts only with two hex digits after it, so "100%" and "%4" are not offered
    // decoding.
    EXPECT_FALSE(offered(q("100%")).contains(T::urlDecode));
    EXPECT_FALSE(offered(q("%4")).contains(T::urlDecode));
    EXPECT_TRUE(offered(q("x %4a y")).contains(T::urlDecode));
    EXPECT_FALSE(offered(q("%4a and 5%")).contains(T::urlDecode)); // decoding would fail: not offered

    const QSet<T::Case> tables = {T::tableToCSV, T::tableToMarkdown, T::tableToHTML};
    EXPECT_EQ(offered(q("a\tb\n1\t2")) & tables, tables);
    // The format the table is already in is left out: Markdown here, CSV in the next check. The
    // tab-separated table above is in none of the three, so it gets them all.
    EXPECT_EQ(offered(q("|a|b|\n|-|-|\n|1|2|")) & tables, (QSet<T::Case>{T::tableToCSV, T::tableToHTML}));
    EXPECT_EQ(offered(q("a,b\n1,2")) & tables, (QSet<T::Case>{T::tableToMarkdown, T::tableToHTML}));

    EXPECT_TRUE(offered(q("1765607279")).contains(T::timestamp));
    EXPECT_TRUE(offered(q("2 + 2")).contains(T::calculate));
    EXPECT_TRUE(offered(q("5 km")).contains(T::convertUnits));
    EXPECT_TRUE(offered(q("aGVsbG8gd29ybGQ=")).contains(T::base64Decode));
    EXPECT_TRUE(offered(q("{\"a\":1}")).contains(T::prettyJSON));
    const QSet<T::Case> russian = offered(q("ghbdtn"));
    EXPECT_TRUE(russian.contains(T::fixKeyboardRussian));
    EXPECT_TRUE(russian.contains(T::fixKeyboardGreek)); // Latin letters all have Greek keys too
    EXPECT_TRUE(russian.contains(T::fixKeyboardHebrew));
}

TEST_F(TextTransformTest, MasksPrivateDetails)
{
    const QString text = q("write to ann.lee@example.com today");
    EXPECT_TRUE(T(T::maskPrivate).isApplicable(text, context));
    const auto masked = T(T::maskPrivate).apply(text, context);
    // Fatal, because the checks below dereference the result.
    ASSERT_TRUE(masked);
    EXPECT_FALSE(masked->contains(q("ann.lee@example.com")));
    // Only the start and the end are compared, so the test does not depend on the rest of the
    // placeholder's label.
    EXPECT_TRUE(masked->startsWith(q("write to [EMAIL_"))) << masked->toStdString();
    EXPECT_TRUE(masked->endsWith(q("] today")));
    // The placeholder is remembered, so the answer can be turned back.
    EXPECT_EQ(placeholders.restore(*masked).text, text);
    // Without a map to remember it in, nothing is masked.
    EXPECT_EQ(T(T::maskPrivate).apply(text), std::nullopt);

    EXPECT_FALSE(T(T::maskPrivate).isApplicable(q("nothing private here"), context));
    EXPECT_EQ(T(T::maskPrivate).apply(q("nothing private here"), context), std::nullopt);
    EXPECT_FALSE(T(T::maskPrivate).isApplicable(QString(), context));
}

TEST_F(TextTransformTest, RemovesHiddenCharacters)
{
    // A zero-width space, a right-to-left override and a byte order mark, written as escapes
    // because they would not show in the source.
    const QString hidden = q("pay\u200Bpal\u202E.com\uFEFF");
    EXPECT_TRUE(T(T::stripInvisible).isApplicable(hidden));
    EXPECT_EQ(T(T::stripInvisible).apply(hidden), q("paypal.com"));
    EXPECT_FALSE(T(T::stripInvisible).isApplicable(q("plain text")));
    EXPECT_EQ(T(T::stripInvisible).apply(q("plain text")), std::nullopt); // absent, not the same text
}
