#include "privacy/SensitiveDetector.h"

#include "PrivacyTestData.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QSet>

using namespace larkspan;
using namespace larkspan::test;

namespace {

struct Row {
    const char* label;
    QString text;
    std::optional<QString> reason;
};

std::optional<QString> reason(const char* text)
{
    return QString::fromUtf8(text);
}

} // namespace

TEST(SensitiveDetector, PatternRowsTable)
{
    const QString pem = "-----BEGIN " + QString("PRIVATE KEY-----\nMIIEvQIBADANBg\n-----END PRIVATE KEY-----");
    const std::vector<Row> rows = {
        {"pkcs8 key", pem, reason("Private key")},
        {"rsa key", "-----BEGIN RSA " + QString("PRIVATE KEY-----"), reason("Private key")},
        {"openssh key", "x -----BEGIN OPENSSH " + QString("PRIVATE KEY----- y"), reason("Private key")},
        {"encrypted key", "-----BEGIN ENCRYPTED " + QString("PRIVATE KEY-----"), reason("Private key")},
        {"public key", "-----BEGIN PUBLIC KEY-----\nMIIB\n-----END PUBLIC KEY-----", std::nullopt},
        {"certificate", "-----BEGIN CERTIFICATE-----", std::nullopt},
        {"lower-case label", "-----BEGIN rsa " + QString("private key-----"), std::nullopt},
        {"aws", "id AKIA" + repeated("Z7", 8) + " here", reason("AWS access key")},
        {"aws too long", "AKIA" + repeated("Z7", 9), std::nullopt},
        {"aws lower case", "AKIA" + repeated("z7", 8), std::nullopt},
        {"github pat", "ghp_" + repeated("aB3", 12), reason("GitHub token")},
        {"github refresh", "token=ghr_" + repeated("aB3", 13), reason("GitHub token")},
        {"github short", "ghp_" + repeated("aB3", 11) + "ab", std::nullopt},
        {"github wrong type", "ghx_" + repeated("aB3", 12), std::nullopt},
        {"slack bot", "xoxb-" + repeated("12-", 4), reason("Slack token")},
        {"slack short", "xoxp-123456789", std::nullopt},
        {"stripe secret", "sk_live_" + repeated("a1", 8), reason("Stripe key")},
        {"stripe restricted", "rk_live_" + repeated("a1", 9), reason("Stripe key")},
        {"stripe test mode", "sk_test_" + repeated("a1", 9), std::nullopt},
        {"ai api key", "sk-" + repeated("aZ_-9", 4), reason("API key")},
        {"ai key too short", "sk-" + repeated("aZ_-9", 3) + "abcd", std::nullopt},
        {"google", "AIza" + repeated("Sy_-0", 7), reason("Google API key")},
        {"google wrong length", "AIza" + repeated("Sy_-0", 7) + "x", std::nullopt},
        {"jwt", "Bearer eyJhbGciOiJI.eyJzdWIiOiIx.SflKxwRJ", reason("JSON web token")},
        {"jwt short segment", "eyJhbGciOiJ.eyJzdWIiOiIx.SflKxwR", std::nullopt},
        {"code before digits", "Your code is 482913", reason("One-time code")},
        {"otp upper case", "OTP: 1234", reason("One-time code")},
        {"digits before code", "482913 is your verification code", reason("One-time code")},
        {"line feed between", "Your code\n482913", std::nullopt},
        {"nine digits", "Your code is 482913123", std::nullopt},
        {"too far apart", "code" + QString(31, u'x') + " 1234", std::nullopt},
        {"code inside a word", "barcode 1234", std::nullopt},
        {"password", "password: hunter2!x", reason("Password")},
        {"api key joined", "APIKEY=abcdefgh", reason("Password")},
        {"api key underscore", "api_key = abcdefgh", reason("Password")},
        {"api key hyphen", "Api-Key:abcdefgh", reason("Password")},
        {"api key blank", "api key: abcdefgh", std::nullopt},
        {"seven characters", "password: hunter2", std::nullopt},
        {"keyword inside a word", "mypassword: abcdefghij", std::nullopt},
        {"first row wins", pem + "\npassword: abcdefghij", reason("Private key")},
        {"plain text", "Meet me at noon by the old mill.", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(SensitiveDetector::detect(row.text), row.reason) << row.label;
        EXPECT_EQ(SensitiveDetector::detectInPictureText(row.text), row.reason) << row.label;
    }
    EXPECT_EQ(SensitiveDetector::patterns().size(), 11);
}

TEST(SensitiveDetector, CardTestWithLuhn)
{
    const QString card = withLuhnDigit("4539 1488 0343 646"); // sixteen digits in four groups
    const QString nineteen = withLuhnDigit("6011-0000-0000-0000-00");
    ASSERT_EQ(nineteen.size(), 23);
    const std::vector<Row> rows = {
        {"four groups", card, reason("Card number")},
        {"white space around", " \n\t" + card + " \r\n", reason("Card number")},
        {"written together", QString(card).remove(u' '), reason("Card number")},
        {"check digit off by one", withWrongLastDigit(card), std::nullopt},
        {"19 digits, 4 separators", nineteen, reason("Card number")},
        {"19 digits, 5 separators", withLuhnDigit("6011-0000-0000-0000-0-0"), std::nullopt},
        {"12 digits", withLuhnDigit("41111111111"), std::nullopt},
        {"13 digits", withLuhnDigit("411111111111"), reason("Card number")},
        {"20 digits", withLuhnDigit("4111111111111111111"), std::nullopt},
        {"inside a sentence", "my card " + card + " thanks", std::nullopt},
        {"letters", "4539 1488 0343 646a", std::nullopt},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(SensitiveDetector::detect(row.text), row.reason) << row.label;
        EXPECT_EQ(SensitiveDetector::isCardNumber(row.text), row.reason.has_value()) << row.label;
    }
}

TEST(SensitiveDetector, PictureTextFindsACardOnItsOwnLine)
{
    const QString card = withLuhnDigit("4539 1488 0343 646");
    for (const QString& separator : {QString("\n"), QString("\r\n"), QString("\r"), QString("\u2028"),
                                     QString("\u2029"), QString("\v"), QString("\f"), QString("\u0085")}) {
        const QString text = "VISA DEBIT" + separator + card + separator + "VALID THRU 09/29";
        EXPECT_EQ(SensitiveDetector::detect(text), std::nullopt);
        EXPECT_EQ(SensitiveDetector::detectInPictureText(text), "Card number");
    }
    EXPECT_EQ(SensitiveDetector::detectInPictureText("paid with " + card + " today"), std::nullopt);
    EXPECT_EQ(SensitiveDetector::detectInPictureText("VISA\n" + withWrongLastDigit(card)), std::nullopt);

    // A card line far beyond the examined prefix is still found in picture text, not in a copy.
    const QString longText = QString("word ").repeated(5000) + "\n" + card + "\n";
    EXPECT_EQ(SensitiveDetector::detect(longText), std::nullopt);
    EXPECT_EQ(SensitiveDetector::detectInPictureText(longText), "Card number");
    // Pictures get no one-time-code rule for bare codes.
    EXPECT_EQ(SensitiveDetector::detectInPictureText(QString("482913")), std::nullopt);
}

TEST(SensitiveDetector, OnlyTheFirst20000CharactersAreSearched)
{
    const QString token = "ghp_" + repeated("aB3", 12);
    const QString before = QString("a ").repeated(9970); // 19,940 characters
    EXPECT_EQ(SensitiveDetector::detect(before + token), "GitHub token");
    EXPECT_EQ(SensitiveDetector::detect(before + QString(30, u'b') + " " + token), std::nullopt);
    // Characters are grapheme clusters: an accented letter written with a combining mark counts once.
    const QString clusters = QString("e\u0301").repeated(19950);
    EXPECT_EQ(SensitiveDetector::detect(clusters + " " + token), "GitHub token");
    EXPECT_EQ(SensitiveDetector::detect(clusters + QString(20, u' ') + token), std::nullopt);
}

TEST(SensitiveDetector, BareOneTimeCodeOnlyFromMailAndMessengers)
{
    struct CodeRow {
        const char* label;
        QString text;
        std::optional<QString> source;
        std::optional<QString> reason;
    };
    const std::vector<CodeRow> rows = {
        {"messages", "482913", QString("com.apple.MobileSMS"), reason("One-time code")},
        {"mail with white space", " \n482913\n ", QString("com.apple.mail"), reason("One-time code")},
        {"thunderbird desktop id", "4829", QString("org.mozilla.Thunderbird"), reason("One-time code")},
        {"thunderbird desktop file", "4829", QString("thunderbird.desktop"), reason("One-time code")},
        {"evolution wm class", "48291312", QString("evolution"), reason("One-time code")},
        {"geary", "482913", QString("org.gnome.Geary"), reason("One-time code")},
        {"kmail", "482913", QString("org.kde.kmail2"), reason("One-time code")},
        {"telegram", "48291", QString("org.telegram.desktop"), reason("One-time code")},
        {"kde connect sms", "482913", QString("org.kde.kdeconnect.sms"), reason("One-time code")},
        {"other app", "482913", QString("org.gnome.TextEditor"), std::nullopt},
        {"no source", "482913", std::nullopt, std::nullopt},
        {"case differs", "482913", QString("com.apple.Mail"), std::nullopt},
        {"nine digits", "482913123", QString("com.apple.mail"), std::nullopt},
        {"three digits", "482", QString("com.apple.mail"), std::nullopt},
        {"words around", "code: x 482913 y", QString("thunderbird"), reason("One-time code")},
        {"digits and words", "ref 482913 here", QString("thunderbird"), std::nullopt},
    };
    for (const CodeRow& row : rows)
        EXPECT_EQ(SensitiveDetector::detect(row.text, row.source), row.reason) << row.label;
}

TEST(SensitiveDetector, DigitsOutsideTheBasicPlaneCount)
{
    // Mathematical bold digits are decimal digits too, so the code rows see them.
    const QString digits = QString::fromUcs4(U"\U0001D7D2\U0001D7D6\U0001D7D0\U0001D7D7");
    EXPECT_EQ(SensitiveDetector::detect("code " + digits), "One-time code");
}

TEST(IcuRegex, RunawayPatternsStopAtTheWorkLimit)
{
    const auto runaway = IcuRegex::compile(u"(a+)+b");
    ASSERT_TRUE(runaway);
    const QString text = QString(40, u'a') + "c";
    IcuRegex::Matcher matcher(*runaway, text);
    EXPECT_EQ(matcher.next(), std::nullopt);
    EXPECT_TRUE(matcher.hitLimit());
    // A matcher taken again from the idle ones starts afresh.
    const QString easy = "aaab";
    IcuRegex::Matcher again(*runaway, easy);
    const auto match = again.next();
    ASSERT_TRUE(match);
    EXPECT_EQ(match->range, (TextRange{0, 4}));
    EXPECT_FALSE(again.hitLimit());
    EXPECT_EQ(IcuRegex::compile(u"(unclosed"), std::nullopt);
}

TEST(IcuRegex, ManyMatchesInALongTextAreAllFound)
{
    const auto digit = IcuRegex::compile(u"(?<=\\d)\\d");
    ASSERT_TRUE(digit);
    const QString digits(600000, u'7');
    EXPECT_EQ(digit->allMatches(digits).size(), size_t(599999));
    // Empty matches step over whole characters.
    const auto empty = IcuRegex::compile(u"x*");
    const QString text = QString::fromUcs4(U"a\U0001F600b");
    std::vector<qsizetype> starts;
    for (const auto& match : empty->allMatches(text))
        starts.push_back(match.range.start);
    EXPECT_EQ(starts, (std::vector<qsizetype>{0, 1, 3, 4}));
}

TEST(SensitiveDetector, QuickRowTestsNeverHideAMatch)
{
    // Texts put together from pieces of every row; the answer must equal trying every row in order.
    const QStringList pieces = {"AKIA",
                                "gh",
                                "p_",
                                "xoxb-",
                                "sk",
                                "_live_",
                                "sk-",
                                "AIza",
                                "eyJ",
                                ".",
                                "-----BEGIN ",
                                "RSA ",
                                "PRIVATE KEY-----",
                                "code",
                                " ",
                                "\n",
                                "1234",
                                "56",
                                "\u0663\u0664\u0665\u0666",
                                "password",
                                ":",
                                "=",
                                "abcdefgh",
                                "Z9",
                                "_-",
                                "OTP",
                                "x"};
    QRandomGenerator random(42);
    QSet<QString> reasonsSeen;
    for (int round = 0; round < 4000; ++round) {
        QString text;
        const int count = 1 + int(random.bounded(14));
        for (int i = 0; i < count; ++i)
            text += pieces[int(random.bounded(pieces.size()))];
        std::optional<QString> expected;
        for (const auto& row : SensitiveDetector::patterns()) {
            if (row.expression.contains(text)) {
                expected = row.reason;
                break;
            }
        }
        if (!expected && SensitiveDetector::isCardNumber(text))
            expected = QString("Card number");
        ASSERT_EQ(SensitiveDetector::detectInPrefix(text), expected) << text.toStdString();
        if (expected)
            reasonsSeen.insert(*expected);
    }
    EXPECT_GE(reasonsSeen.size(), 4) << "the pieces should set off several rows";
}
