#include "privacy/NameFinder.h"
#include "privacy/SensitiveFinder.h"

#include "PrivacyTestData.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QRandomGenerator>

#include <atomic>
#include <thread>

using namespace larkspan;
using namespace larkspan::test;

namespace {

// A stand-in recogniser that knows a few names, and, like real taggers, only sees a name when the
// tagged stretch is short enough (at most `context` units): the finder's shorter passes catch it.
class ListNameTagger : public NameTagger {
public:
    QStringList known;
    qsizetype context = 1 << 30;
    QList<TextRange> personalNames(QStringView text, TextRange range) const override
    {
        QList<TextRange> found;
        if (range.length() > context)
            return found;
        const QStringView part = text.sliced(range.start, range.length());
        for (const QString& name : known) {
            for (qsizetype at = part.indexOf(name); at >= 0; at = part.indexOf(name, at + 1))
                found.append({range.start + at, range.start + at + name.size()});
        }
        return found;
    }
};

struct Expected {
    FindingKind kind;
    QString covered;
};

std::vector<Expected> described(const QString& text, const QList<Finding>& findings)
{
    std::vector<Expected> out;
    for (const Finding& finding : findings)
        out.push_back({finding.kind, text.mid(finding.range.start, finding.range.length())});
    return out;
}

void expectFindings(const QString& text, const std::vector<Expected>& expected, const NameTagger* names = nullptr)
{
    const auto actual = described(text, SensitiveFinder::scan(text, names));
    ASSERT_EQ(actual.size(), expected.size()) << text.toStdString();
    for (size_t i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i].kind, expected[i].kind) << text.toStdString() << " #" << i;
        EXPECT_EQ(actual[i].covered, expected[i].covered) << text.toStdString() << " #" << i;
    }
}

class SensitiveFinderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        SensitiveFinder::forgetAnswers();
    }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
};

} // namespace

TEST_F(SensitiveFinderTest, KindsAndRanges)
{
    const QString card = withLuhnDigit("4539 1488 0343 646");
    const QString together = QString(card).remove(u' ');
    const QString token = "ghp_" + repeated("aB3", 12);
    expectFindings("My card is " + card + ", thanks.", {{FindingKind::card, card}});
    expectFindings("id " + together + " end", {{FindingKind::card, together}});
    expectFindings("id " + withWrongLastDigit(together) + " end",
                   {{FindingKind::number, withWrongLastDigit(together)}});
    expectFindings("SSN 123-45-6789 on file", {{FindingKind::ssn, "123-45-6789"}});
    expectFindings("Pay to DE89370400440532013000 today", {{FindingKind::iban, "DE89370400440532013000"}});
    expectFindings("Mail ann.lee+x@mail.example.org or bob@ex.co.",
                   {{FindingKind::email, "ann.lee+x@mail.example.org"}, {FindingKind::email, "bob@ex.co"}});
    expectFindings("Call (415) 555-2671 today", {{FindingKind::phone, "(415) 555-2671"}});
    expectFindings("Order 123456789012 shipped", {{FindingKind::number, "123456789012"}});
    expectFindings("Your code is 482913, ok", {}); // short runs are not examined by the secret rules
    expectFindings("code:482913 sent", {{FindingKind::code, "code:482913"}});
    expectFindings("token " + token + " leaked", {{FindingKind::key, token}});
    expectFindings("", {});
    expectFindings("Nothing private here at all.", {});
}

TEST_F(SensitiveFinderTest, KeyAssignments)
{
    // With blanks around the colon only the value is a key; written as one run, the whole run is.
    expectFindings("password : hunter2abc", {{FindingKind::key, "hunter2abc"}});
    expectFindings("set password:hunter2abc now", {{FindingKind::key, "password:hunter2abc"}});
    // An e-mail address inside the value loses to the key.
    expectFindings("secret = ann@example.com", {{FindingKind::key, "ann@example.com"}});
    expectFindings("API_KEY=abc", {});
}

TEST_F(SensitiveFinderTest, StrongerKindsWinOverlaps)
{
    const QString card = withLuhnDigit("4539 1488 0343 646");
    // A card also looks like a phone number and long numbers; only the card survives.
    expectFindings(card, {{FindingKind::card, card}});
    // An SSN wins over a phone finding of the same digits.
    expectFindings("call 212-55-1234 or 123-45-6789",
                   {{FindingKind::ssn, "212-55-1234"}, {FindingKind::ssn, "123-45-6789"}});

    // The resolution itself: rank first, then start; a longer weaker finding is dropped whole.
    const QList<Finding> candidates = {
        {FindingKind::number, {0, 20}}, {FindingKind::phone, {5, 12}}, {FindingKind::card, {8, 14}},
        {FindingKind::email, {20, 25}}, {FindingKind::name, {25, 25}}, {FindingKind::name, {24, 30}},
        {FindingKind::key, {14, 20}},
    };
    const QList<Finding> expected = {
        {FindingKind::card, {8, 14}},
        {FindingKind::key, {14, 20}},
        {FindingKind::email, {20, 25}},
        {FindingKind::name, {25, 25}},
    };
    EXPECT_EQ(SensitiveFinder::resolved(candidates), expected);
}

TEST_F(SensitiveFinderTest, PhonesNeedSevenAsciiDigitsInTheirWindow)
{
    EXPECT_EQ(SensitiveFinder::phoneRanges(u"Call (415) 555-2671").size(), 1);
    // Written in full-width digits: the number holds no ASCII digits, so its window is not searched.
    EXPECT_TRUE(SensitiveFinder::phoneRanges(u"Call （４１５） ５５５-２６７１").isEmpty());
    // Once the window holds seven ASCII digits, a number in full-width digits is found with its range.
    const QString wide = QString::fromUtf8("Ref 1234567 \u2014 call （４１５） ５５５-２６７１ \xF0\x9D\x84\x9E");
    const auto wideRanges = SensitiveFinder::phoneRanges(wide);
    ASSERT_EQ(wideRanges.size(), 1);
    EXPECT_EQ(wide.mid(wideRanges[0].start, wideRanges[0].length()), QString::fromUtf8("（４１５） ５５５-２６７１"));
    // An unpaired surrogate in the window does not shift the ranges.
    const QString broken = QString("x") + QChar(0xD800) + QString::fromUtf8(" (415) 555-2671");
    const auto brokenRanges = SensitiveFinder::phoneRanges(broken);
    ASSERT_EQ(brokenRanges.size(), 1);
    EXPECT_EQ(broken.mid(brokenRanges[0].start, brokenRanges[0].length()), "(415) 555-2671");
    // A number after 4000 units of other text sits in a later window and is found at its place.
    const QString filler = QString("lorem ipsum ").repeated(400);
    const QString text = filler + "Call (415) 555-2671 now";
    const auto ranges = SensitiveFinder::phoneRanges(text);
    ASSERT_EQ(ranges.size(), 1);
    EXPECT_EQ(text.mid(ranges[0].start, ranges[0].length()), "(415) 555-2671");
    // Non-ASCII letters before a number keep its range right.
    const QString accented = QString::fromUtf8("Zoë — ☎ 𝄞 (415) 555-2671");
    const auto accentedRanges = SensitiveFinder::phoneRanges(accented);
    ASSERT_EQ(accentedRanges.size(), 1);
    EXPECT_EQ(accented.mid(accentedRanges[0].start, accentedRanges[0].length()), "(415) 555-2671");
}

TEST_F(SensitiveFinderTest, PhoneRegionFollowsTheLocale)
{
    EXPECT_EQ(SensitiveFinder::phoneRegion(), "US");
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(SensitiveFinder::phoneRegion(), "DE");
    EXPECT_EQ(SensitiveFinder::phoneRanges(u"Ruf an: 030 12345678").size(), 1);
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(SensitiveFinder::phoneRegion(), "ZZ");
    EXPECT_TRUE(SensitiveFinder::phoneRanges(u"Call (415) 555-2671").isEmpty());
    EXPECT_EQ(SensitiveFinder::phoneRanges(u"Call +1 415 555 2671").size(), 1);
}

TEST_F(SensitiveFinderTest, EmailSearchAroundAtSignsMatchesThePlainSearch)
{
    const auto plain = IcuRegex::compile(u"[A-Za-z0-9._%+\\-]+@[A-Za-z0-9.\\-]+\\.[A-Za-z]{2,}");
    ASSERT_TRUE(plain);
    const QString alphabet = "ab.@-_ %+Z9é\n";
    QRandomGenerator random(20261214);
    for (int round = 0; round < 3000; ++round) {
        QString text;
        const int length = int(random.bounded(40));
        for (int i = 0; i < length; ++i)
            text += alphabet[int(random.bounded(alphabet.size()))];
        QList<TextRange> expected;
        for (const auto& match : plain->allMatches(text))
            expected.append(match.range);
        ASSERT_EQ(SensitiveFinder::emailRanges(text), expected) << text.toStdString();
    }
    // A long run without an at sign costs one pass and finds nothing; an address after it is found.
    const QString run = QString("a").repeated(500000);
    EXPECT_TRUE(SensitiveFinder::emailRanges(run).isEmpty());
    const QString withAddress = run + "@example.com";
    EXPECT_EQ(SensitiveFinder::emailRanges(withAddress), (QList<TextRange>{{0, withAddress.size()}}));
}

TEST_F(SensitiveFinderTest, NamesOnRequestWithShorterContexts)
{
    auto tagger = std::make_shared<ListNameTagger>();
    tagger->known = {"Ann Lee", "Al", "R2D2 Smith", "Bo Ek"};
    tagger->context = 40;
    // The whole text is too long for the recogniser; the sentence and line passes find the name.
    const QString text = "Please forward this to the whole team today. Ann Lee will reply.\nBo Ek, R2D2 Smith, Al.";
    expectFindings(text, {{FindingKind::name, "Ann Lee"}, {FindingKind::name, "Bo Ek"}}, tagger.get());
    expectFindings(text, {}, nullptr);

    EXPECT_TRUE(NameFinder::plausible(u"Ann"));
    for (QStringView implausible : {u"Al", u"R2D2", u"ann@x", u"a/b", u"Ann Ⅻ", u"e\u0301e"})
        EXPECT_FALSE(NameFinder::plausible(implausible)) << implausible.toString().toStdString();

    // Texts over 60,000 units get no names.
    tagger->context = 1 << 30;
    const QString padding = QString("x").repeated(60000 - 8);
    EXPECT_EQ(NameFinder::names(QString("Ann Lee ") + padding, *tagger).size(), 1);
    EXPECT_TRUE(NameFinder::names(QString("Ann Lee ") + padding + "x", *tagger).isEmpty());

    EXPECT_EQ(NameFinder::merged({{10, 15}, {0, 5}, {3, 8}, {12, 14}, {15, 20}}),
              (QList<TextRange>{{0, 8}, {10, 15}, {15, 20}}));
}

TEST_F(SensitiveFinderTest, WithoutARecogniserNoNamesAreFound)
{
    expectFindings("Ann Lee wrote to Bob Smith.", {}, nullptr);
}

TEST_F(SensitiveFinderTest, AnswersAreRememberedPerTextAndNameChoice)
{
    auto tagger = std::make_shared<ListNameTagger>();
    tagger->known = {"Ann Lee"};
    const QString text = "Ann Lee, ann@example.com";
    const QList<Finding> withNames = SensitiveFinder::findings(text, tagger.get());
    const QList<Finding> withoutNames = SensitiveFinder::findings(text, nullptr);
    EXPECT_EQ(withNames.size(), 2);
    EXPECT_EQ(withoutNames.size(), 1);
    // A remembered answer is the same as a fresh one; answers are each recogniser's own.
    tagger->known = {};
    EXPECT_EQ(SensitiveFinder::findings(text, tagger.get()), withNames);
    auto other = std::make_shared<ListNameTagger>();
    EXPECT_EQ(SensitiveFinder::findings(text, other.get()), withoutNames);
    // A recogniser that goes forgets the answers (another may come at its address).
    {
        auto gone = std::make_shared<ListNameTagger>();
        gone->known = {"Ann Lee"};
        EXPECT_EQ(SensitiveFinder::findings(text, tagger.get()), withNames);
    }
    EXPECT_EQ(SensitiveFinder::findings(text, tagger.get()), withoutNames);
    EXPECT_TRUE(SensitiveFinder::findings(QString(), tagger.get()).isEmpty());
    // More than eight texts: older answers are dropped and found again.
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(SensitiveFinder::findings(QStringLiteral("n%1@example.com").arg(i), nullptr).size(), 1);
    EXPECT_EQ(SensitiveFinder::findings(text, nullptr), withoutNames);
}

TEST_F(SensitiveFinderTest, SafeFromSeveralThreadsAtOnce)
{
    QStringList texts;
    for (int i = 0; i < 24; ++i)
        texts << QStringLiteral("Mail n%1@example.com, call (415) 555-26%2, SSN 123-45-67%3, password: secret-%1-value")
                     .arg(i)
                     .arg(10 + i)
                     .arg(10 + i);
    QList<QList<Finding>> expected;
    for (const QString& text : texts)
        expected << SensitiveFinder::scan(text, nullptr);
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                const int i = (round * 5 + t) % int(texts.size());
                if (SensitiveFinder::findings(texts[i], nullptr) != expected[i])
                    ++mismatches;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(expected[0].size(), 4);
}
