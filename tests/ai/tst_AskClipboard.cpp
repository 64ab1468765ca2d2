/*
 * Checks how a typed line is read as a question or a command, and how clipboard entries become the
 * text a model is given. The functions that write dates take the time and locale as arguments, so
 * the expected strings can be exact. The small builders make plain, secret, picture and file
 * entries, and the tests mix them to see which reach the text, in what order and where they are
 * cut.
 */
#include "ai/AskClipboard.h"

#include <gtest/gtest.h>

using namespace larkspan;
using Request = AskClipboard::Request;

namespace {

// With the locale and the time fixed, dates read the same on any machine: an entry from March 2026
// shares the year of now and gives "Mar 5".
const QLocale english(QLocale::English, QLocale::UnitedStates);
const QDateTime now(QDate(2026, 6, 1), QTime(12, 0), Qt::LocalTime);

ClipItem entry(const QString& text, const QDate& day = QDate(2026, 3, 5))
{
    return ClipItem::create(text, QDateTime(day, QTime(12, 0), Qt::LocalTime));
}

ClipItem secret(const QString& text)
{
    ClipItem item = entry(text);
    item.setSensitiveReason(QStringLiteral("Password"));
    return item;
}

ClipItem picture()
{
    ClipItem item = entry(QStringLiteral("Image"));
    item.setImageHash(QStringLiteral("ab"));
    return item;
}

ClipItem files()
{
    ClipItem item = entry(QStringLiteral("/tmp/a.txt"));
    item.setFileURLs(QStringList{QStringLiteral("/tmp/a.txt")});
    return item;
}

Request command(const QString& instruction, std::optional<int> count)
{
    return Request{Request::Kind::command, instruction, count};
}

} // namespace

TEST(AskClipboardTest, ReadsQuestionsAndCommands)
{
    const Request question{Request::Kind::question, {}, std::nullopt};
    // A question mark isn't enough: "Why?" is no request while "why not?" is. A question stays one
    // even with "last 3" in it. Counts are held between 1 and 10, so 25 gives 10 and 0 gives 1; of
    // two counts the later wins, and a number too large to read leaves none.
    const struct {
        const char* typed;
        std::optional<Request> expected;
    } cases[] = {
        {"what was the tracking number I copied?", question},
        {"  why not?  ", question},
        {"Why?", std::nullopt},
        {"what did I copy about the invoice last 3 days?", question},
        {"summarize the last 3", command("summarize the last 3", 3)},
        {"  Summarize the last three emails\n", command("Summarize the last three emails", 3)},
        {"translate this", std::nullopt},
        {"please summarize the last 3", std::nullopt},
        {"summarize my last 25 notes", command("summarize my last 25 notes", 10)},
        {"rewrite the last 0", command("rewrite the last 0", 1)},
        {"summarize the last few", command("summarize the last few", std::nullopt)},
        {"explain the last 2 and the previous 5", command("explain the last 2 and the previous 5", 5)},
        {"summarize the last", command("summarize the last", std::nullopt)},
        {"shorten, the-latest:four", command("shorten, the-latest:four", 4)},
        {"list the last 99999999999999999999 things",
         command("list the last 99999999999999999999 things", std::nullopt)},
        {"draft recent 7 replies", command("draft recent 7 replies", 7)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AskClipboard::request(QString::fromUtf8(c.typed)), c.expected) << c.typed;
}

TEST(AskClipboardTest, ShortDatesInTheLocalesForm)
{
    EXPECT_EQ(AskClipboard::shortDate(entry({}).date, now, english), QStringLiteral("Mar 5"));
    EXPECT_EQ(AskClipboard::shortDate(entry({}, QDate(2024, 3, 5)).date, now, english), QStringLiteral("Mar 5, 2024"));
}

TEST(AskClipboardTest, DigestNumbersDatesCutsAndStopsAtTheBudget)
{
    const QString long700 = QString(700, QLatin1Char('x'));
    // Four of the six entries are passed over without using up a number, so the last one is [2].
    // The blanks around "first" go, and 700 characters are cut to 600 plus an ellipsis.
    const QString digest =
        AskClipboard::context({secret(QStringLiteral("hunter2")), entry(QStringLiteral("  first  ")), picture(),
                               files(), entry(QStringLiteral("   ")), entry(long700, QDate(2024, 3, 5))},
                              6000, 600, now, english);
    EXPECT_EQ(digest, QStringLiteral("[1] (Mar 5) first\n\n[2] (Mar 5, 2024) ") + QString(600, QLatin1Char('x'))
                          + QStringLiteral("…"));

    // Each line of a 600-character entry is over 600 characters: nine fit, and nothing after the
    // first that does not, however short.
    QList<ClipItem> many;
    // Each entry has its own letter, so the ninth is known by its i. With the 12 characters of
    // "[1] (Mar 5) " a line has 612: nine come to about 5500, a tenth would pass 6000.
    for (int i = 0; i < 20; ++i)
        many << entry(QString(600, QLatin1Char('a' + i)));
    // Placed behind the tenth entry, the first that doesn't fit; its own line of 18 characters
    // would still have room.
    many.insert(10, entry(QStringLiteral("short")));
    const QStringList lines = AskClipboard::context(many, 6000, 600, now, english).split(QStringLiteral("\n\n"));
    ASSERT_EQ(lines.size(), 9);
    EXPECT_TRUE(lines[8].startsWith(QStringLiteral("[9] (Mar 5) iii")));

    // Characters are user-perceived characters: a flag counts once.
    const QString flags = QStringLiteral("🇩🇪🇩🇪🇩🇪");
    // A flag is two code points and four UTF-16 units, so a cut after 3 units would break the
    // first one; here three of the six flags stay whole.
    EXPECT_EQ(AskClipboard::context({entry(flags + flags)}, 6000, 3, now, english),
              QStringLiteral("[1] (Mar 5) ") + flags + QStringLiteral("…"));
    EXPECT_EQ(AskClipboard::context({secret(QStringLiteral("x")), picture()}, 6000, 600, now, english), QString());
}

TEST(AskClipboardTest, QuestionTextPutsTheRelevantEntriesFirst)
{
    const ClipItem a = entry(QStringLiteral("alpha")), b = entry(QStringLiteral("bravo")),
                   c = entry(QStringLiteral("charlie"));
    // The relevant entries lead in their own order, c before b, and the rest of the history
    // follows without repeating them.
    EXPECT_EQ(AskClipboard::prompt(QStringLiteral("where is bravo?"), {a, b, c}, {c, b}, now, english),
              QStringLiteral("Clipboard entries:\n\n[1] (Mar 5) charlie\n\n[2] (Mar 5) bravo\n\n[3] (Mar 5) alpha"
                             "\n\nQuestion: where is bravo?"));
    EXPECT_EQ(AskClipboard::prompt(QStringLiteral("anything?"), {secret(QStringLiteral("k")), picture(), files()}, {},
                                   now, english),
              std::nullopt);
}

TEST(AskClipboardTest, CommandTextIsTheFirstEntryOrADigestOfTheFirstN)
{
    const QString stored = QStringLiteral("  keep my blanks  ") + QString(7000, QLatin1Char('z'));
    const QList<ClipItem> items{secret(QStringLiteral("pw")), entry(stored), entry(QStringLiteral("second")),
                                entry(QStringLiteral("third"))};
    // Without a count the first usable entry goes in as stored, blanks included, with no number,
    // date or ellipsis, and is cut at 6000 characters.
    EXPECT_EQ(AskClipboard::commandPrompt(QStringLiteral("Shorten it"), items, std::nullopt, now, english),
              QStringLiteral("Clipboard text:\n\n") + stored.left(6000)
                  + QStringLiteral("\n\nInstruction: Shorten it"));
    // With a count it is the digest form: trimmed in front, "keep my blanks  " is 16 characters,
    // and 584 z's fill the 600. The secret doesn't count towards the 2, so "second" is still in.
    EXPECT_EQ(AskClipboard::commandPrompt(QStringLiteral("Summarize the last 2"), items, 2, now, english),
              QStringLiteral("Clipboard text:\n\n[1] (Mar 5) keep my blanks  ") + QString(584, QLatin1Char('z'))
                  + QStringLiteral("…\n\n[2] (Mar 5) second\n\nInstruction: Summarize the last 2"));
    EXPECT_EQ(AskClipboard::commandPrompt(QStringLiteral("Fix it please"), {picture(), files()}, 3, now, english),
              std::nullopt);
}
