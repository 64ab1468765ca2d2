/*
 * Checks how a snippet's text becomes the text to paste, with the clock, locale and clipboard all
 * passed in. Dates go in first, then the clipboard, then UUIDs, and field values come last through
 * filled(). That order decides which marks inside inserted text are still acted on: a "{uuid}"
 * from the clipboard is, a "{date}" is not. The later tests take the steps one at a time: date
 * arithmetic, field names and values, and the split at the cursor mark.
 */
#include "snippets/SnippetPlaceholders.h"

#include "snippets/Snippet.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

using namespace larkspan;
using namespace Qt::StringLiterals;

namespace {

// Locale and zone are both fixed, so the expected texts do not depend on the settings of the
// machine running the tests.
const SnippetClock us{QLocale(u"en_US"_s), QTimeZone("UTC")};

QDateTime at(int y, int mo, int d, int h = 12, int mi = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), QTimeZone("UTC"));
}

// Gives flat text in which "{cursor}" and "{ask:...}" are still written out, so those marks can
// appear in expected results.
QString expand(const QString& text, const std::optional<QString>& clipboard = std::nullopt,
               const QDateTime& now = at(2026, 12, 13, 4, 57))
{
    return SnippetText::expandedKeepingCursor(Snippet{QUuid::createUuid(), u";k"_s, text, std::nullopt}, clipboard, now,
                                              us);
}

// Anchored at both ends and without braces, so QUuid's default text form, which has them, would
// not match.
const QRegularExpression lowerUuid(u"^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"_s);

} // namespace

TEST(SnippetClock, FormatsWithTheLocalesSkeletons)
{
    EXPECT_EQ(us.dateText(at(2026, 12, 13)), u"Dec 13, 2026"_s);
    // ICU puts a narrow no-break space before the day period in newer data; compare without it.
    QString time = us.timeText(at(2026, 12, 13, 4, 57));
    time.replace(QChar(0x202F), u' ');
    EXPECT_EQ(time, u"4:57 AM"_s);
    const SnippetClock german{QLocale(u"de_DE"_s), QTimeZone("UTC")};
    EXPECT_EQ(german.dateText(at(2026, 12, 13)), u"13. Dez. 2026"_s);
    EXPECT_EQ(german.timeText(at(2026, 12, 13, 16, 5)), u"16:05"_s);
    // The time zone decides the day.
    const SnippetClock tokyo{QLocale(u"en_US"_s), QTimeZone("Asia/Tokyo")};
    // 20:00 in UTC is already 05:00 on the 14th in Tokyo.
    EXPECT_EQ(tokyo.dateText(at(2026, 12, 13, 20)), u"Dec 14, 2026"_s);
}

TEST(SnippetText, FillsPlaceholdersInOrder)
{
    const QDateTime now = at(2026, 12, 13, 4, 57);
    // The expected texts come from the same clock, so the table below checks where values are put
    // and not how they are formatted; the SnippetClock test pins the format.
    const QString date = us.dateText(now), time = us.timeText(now);
    struct Case {
        QString text;
        std::optional<QString> clipboard;
        QString expected;
    };
    const QList<Case> cases = {
        {u"plain text"_s, u"clip"_s, u"plain text"_s},
        {u"{date}|{time}|{datetime}"_s, std::nullopt, date + u'|' + time + u'|' + date + u", "_s + time},
        {u"a{clipboard}b"_s, std::nullopt, u"ab"_s},
        {u"a{clipboard}b{clipboard}"_s, u"X"_s, u"aXbX"_s},
        // The clipboard goes in after the dates: its "{date}" stays, its fields and cursor too.
        {u"{clipboard}"_s, u"{date} {cursor} {ask:N}"_s, u"{date} {cursor} {ask:N}"_s},
        {u"{cursor}{ask:Name}{Date}"_s, std::nullopt, u"{cursor}{ask:Name}{Date}"_s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(expand(c.text, c.clipboard, now), c.expected) << c.text.toStdString();
}

TEST(SnippetText, EveryUuidIsNewAndLowerCase)
{
    // A UUID holds no space, so splitting gives exactly one part for each placeholder.
    const QStringList parts = expand(u"{uuid} {uuid}"_s).split(u' ');
    ASSERT_EQ(parts.size(), 2);
    EXPECT_TRUE(lowerUuid.match(parts[0]).hasMatch()) << parts[0].toStdString();
    EXPECT_TRUE(lowerUuid.match(parts[1]).hasMatch());
    EXPECT_NE(parts[0], parts[1]);
    // A "{uuid}" that came with the clipboard becomes one too.
    EXPECT_TRUE(lowerUuid.match(expand(u"{clipboard}"_s, u"{uuid}"_s)).hasMatch());
}

// Unlike expand() above, this keeps the expansion in pieces, which is what lets the tests tell the
// snippet's own marks from those that came in with inserted text.
SnippetExpansion expansion(const QString& text, const std::optional<QString>& clipboard = std::nullopt)
{
    return SnippetText::expand(Snippet{QUuid::createUuid(), u";k"_s, text, std::nullopt}, clipboard,
                               at(2026, 12, 13, 4, 57), us);
}

// Fields and the cursor mark count only where the snippet's own text has them: what the clipboard
// (or a field's value) put in is pasted as written.
TEST(SnippetExpansion, FieldsAndTheCursorCountOnlyInTheSnippetsOwnText)
{
    const SnippetExpansion quote = expansion(u"Quote: {clipboard}"_s, u"{ask:Your login password}"_s);
    EXPECT_TRUE(quote.fields().isEmpty());
    EXPECT_EQ(quote.cursorSplit(), (SnippetCursor::Split{u"Quote: {ask:Your login password}"_s, 0, false}));

    // If the clipboard's mark counted, the split would drop it and report 20,000 characters after
    // the cursor; instead the mark stays in the text and no cursor is found.
    const QString far = u"{cursor}"_s + QString(20'000, u'x');
    const SnippetExpansion pasted = expansion(u"{clipboard}"_s, far);
    EXPECT_EQ(pasted.cursorSplit(), (SnippetCursor::Split{far, 0, false}));

    // The snippet's own marks still work around the clipboard's text; the clipboard's stay.
    const SnippetExpansion both = expansion(u"Dear {ask:Name}, {clipboard}{cursor}!{cursor}"_s, u"{cursor}{ask:X}"_s);
    // Only "Name" is asked for, because "{ask:X}" came from the clipboard.
    EXPECT_EQ(both.fields(), QStringList{u"Name"_s});
    const SnippetExpansion filled = both.filled({{u"Name"_s, u"{cursor}Ann"_s}});
    EXPECT_TRUE(filled.fields().isEmpty());
    // The first of the snippet's own marks stands before "!", so one character follows the cursor.
    // The second own mark is dropped, and the two inserted ones stay as text.
    EXPECT_EQ(filled.cursorSplit(), (SnippetCursor::Split{u"Dear {cursor}Ann, {cursor}{ask:X}!"_s, 1, true}));
    // text() leaves the snippet's own cursor marks in; only cursorSplit() takes them out.
    EXPECT_EQ(filled.text(), u"Dear {cursor}Ann, {cursor}{ask:X}{cursor}!{cursor}"_s);
}

// Past 500,000 characters an expansion is given up, before its text is ever put together: 5,000
// clipboards of a million characters would be five billion.
TEST(SnippetExpansion, IsBoundedByTheLongestCopy)
{
    const QString million(1'000'000, u'x');
    const SnippetExpansion huge = expansion(u"{clipboard}"_s.repeated(5'000), million);
    EXPECT_TRUE(huge.tooLong);
    // A given-up expansion looks like an empty one, so tooLong has to be checked before the text
    // is used.
    EXPECT_TRUE(huge.pieces.isEmpty());
    EXPECT_TRUE(huge.text().isEmpty());
    const QString half(250'000, u'y');
    // Two halves make exactly 500,000 characters, which is still allowed; the full stop in the
    // next case is the one too many.
    EXPECT_FALSE(expansion(u"{clipboard}{clipboard}"_s, half).tooLong);
    EXPECT_TRUE(expansion(u"{clipboard}{clipboard}."_s, half).tooLong);
    // Characters, not code units: an accented letter written in two is one.
    const QString accented = u"e\u0301"_s.repeated(250'000);
    // Two copies are 500,000 characters but 1,000,000 code units, so counting units would wrongly
    // refuse them. Five copies are 1,250,000 characters.
    EXPECT_FALSE(expansion(u"{clipboard}{clipboard}"_s, accented).tooLong);
    EXPECT_TRUE(expansion(u"{clipboard}{clipboard}{clipboard}{clipboard}{clipboard}"_s, accented).tooLong);
    // UUIDs grow the text too.
    EXPECT_TRUE(expansion(u"{uuid}"_s.repeated(20'000)).tooLong);
    // A field's value counts as well.
    const SnippetExpansion field = expansion(u"{ask:A}{ask:A}{ask:A}"_s);
    // The value goes in three times: 3 x 200,000 is over the limit, 3 x 100,000 is not. The check
    // therefore runs again when fields are filled.
    EXPECT_TRUE(field.filled({{u"A"_s, QString(200'000, u'z')}}).tooLong);
    EXPECT_FALSE(field.filled({{u"A"_s, QString(100'000, u'z')}}).tooLong);
}

TEST(SnippetExpansion, ThousandsOfDatesAreFilledAlike)
{
    // Each copy becomes "Dec 14, 2026 ", 13 characters, so 20,000 of them make 260,000 and stay
    // under the limit.
    const SnippetExpansion dates = expansion(u"{date+1d} "_s.repeated(20'000));
    ASSERT_FALSE(dates.tooLong);
    const QStringList parts = dates.text().split(u' ', Qt::SkipEmptyParts);
    ASSERT_EQ(parts.size(), 3 * 20'000); // "Dec 14, 2026"
    EXPECT_EQ(parts.mid(0, 3).join(u' '), u"Dec 14, 2026"_s);
    EXPECT_EQ(parts.mid(parts.size() - 3).join(u' '), u"Dec 14, 2026"_s);
}

TEST(SnippetVariables, DateArithmetic)
{
    struct Case {
        const char* text;
        QDateTime now;
        QString expected;
    };
    const QDateTime dec28 = at(2026, 12, 28);
    const QDateTime jan31 = at(2026, 1, 31);
    const QDateTime tenPast = at(2026, 3, 5, 0, 10);
    // "m" is months and "min" is minutes. A month after January 31 is cut back to February 28, and
    // 30 minutes before 00:10 also moves the date to the day before. Up to four digits are read,
    // so "0012" is 12 and "12345" is left alone. A plain "{date}" is not handled by this step.
    const QList<Case> cases = {
        {"{date+7d}", dec28, us.dateText(at(2027, 1, 4))},
        {"{date+1w}", dec28, us.dateText(at(2027, 1, 4))},
        {"{date+1m}", jan31, us.dateText(at(2026, 2, 28))},
        {"{date-1y}", jan31, us.dateText(at(2025, 1, 31))},
        {"{date+0012d}", jan31, us.dateText(at(2026, 2, 12))},
        {"{time-30min}", tenPast, us.timeText(at(2026, 3, 4, 23, 40))},
        {"{time+2h}", tenPast, us.timeText(at(2026, 3, 5, 2, 10))},
        {"{datetime-30min}", tenPast, us.dateText(at(2026, 3, 4)) + u", "_s + us.timeText(at(2026, 3, 4, 23, 40))},
        {"a {date+1d} b {date-1d}", jan31,
         u"a "_s + us.dateText(at(2026, 2, 1)) + u" b "_s + us.dateText(at(2026, 1, 30))},
        // Not date arithmetic: stays as written.
        {"{date+12345d}", jan31, u"{date+12345d}"_s},
        {"{Date+1d}", jan31, u"{Date+1d}"_s},
        {"{date1d}", jan31, u"{date1d}"_s},
        {"{date+1D}", jan31, u"{date+1D}"_s},
        {"{date}", jan31, u"{date}"_s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SnippetVariables::applyDateMath(QString::fromUtf8(c.text), c.now, us), c.expected) << c.text;
}

TEST(SnippetFields, NamesAndFilling)
{
    // Names are trimmed, so the second field is "Name" again and is listed once. The last one is
    // blank and gives no name to ask for.
    const QString text = u"Hi {ask:Name}, {ask: Name\t} from {ask:City}{ask:  }"_s;
    EXPECT_EQ(SnippetFields::fields(text), QStringList({u"Name"_s, u"City"_s}));
    // "City" has no value and becomes empty text, as does the blank field, so nothing follows
    // "from ".
    EXPECT_EQ(SnippetFields::fill(text, {{u"Name"_s, u"Ann"_s}}), u"Hi Ann, Ann from "_s);
    // Filling is a single pass: the "{ask:City}" that arrives as the value of "Name" is not filled
    // in turn.
    EXPECT_EQ(SnippetFields::fill(text, {{u"Name"_s, u"{ask:City}"_s}, {u"City"_s, u"Oslo"_s}}),
              u"Hi {ask:City}, {ask:City} from Oslo"_s);

    // A name may have 40 characters; with 41 the braces are ordinary text.
    const QString tooLong = u"{ask:"_s + QString(41, u'a') + u'}';
    const QString longest = u"{ask:"_s + QString(40, u'a') + u'}';
    for (const QString& notAField : {tooLong, u"{ask:Na\nme}"_s, u"{ask:}"_s, u"{Ask:Name}"_s, u"no braces"_s}) {
        EXPECT_TRUE(SnippetFields::fields(notAField).isEmpty()) << notAField.toStdString();
        // Text that is not a field comes back unchanged, whereas a real field without a value
        // would vanish.
        EXPECT_EQ(SnippetFields::fill(notAField, {}), notAField);
    }
    EXPECT_EQ(SnippetFields::fields(longest), QStringList({QString(40, u'a')}));
}

TEST(SnippetCursor, Split)
{
    using S = SnippetCursor::Split;
    EXPECT_EQ(SnippetCursor::split(u"no marker"_s), (S{u"no marker"_s, 0, false}));
    // The offset counts back from the end: "world" leaves five characters after the cursor.
    EXPECT_EQ(SnippetCursor::split(u"Hello {cursor}world"_s), (S{u"Hello world"_s, 5, true}));
    EXPECT_EQ(SnippetCursor::split(u"end{cursor}"_s), (S{u"end"_s, 0, true}));
    // The first mark sets the place, with "bc" after it; later marks are only removed.
    EXPECT_EQ(SnippetCursor::split(u"a{cursor}b{cursor}c"_s), (S{u"abc"_s, 2, true}));
    // User-perceived characters: a family emoji and a flag count one each.
    EXPECT_EQ(SnippetCursor::split(u"x{cursor}\U0001F468\u200D\U0001F469\u200D\U0001F467\U0001F1F3\U0001F1F4"_s).offset,
              2);
}
