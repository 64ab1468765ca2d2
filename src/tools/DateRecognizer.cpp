/*
 * Finds dates, times, time ranges and relative offsets in English text and turns them into local
 * date-times. find() tries a phrase at each token it reaches; phrase() looks for an offset such as
 * "in 2 hours" first, then a date with an optional time, then a time with an optional date. The
 * parts are collected in a Phrase, and resolve() fills the gaps from the current day and a default
 * hour. Reading methods take the index by reference and leave it untouched on failure, which lets
 * callers try alternatives from the same place. Matches come out in text order without overlap.
 */
#include "tools/DateRecognizer.h"

#include "tools/TextScan.h"

#include <QHash>

#include <algorithm>
#include <iterator>
#include <optional>

using namespace Qt::StringLiterals;

namespace larkspan::DateRecognizer {

namespace {

using TextScan::Token;

const QHash<QString, int>& months()
{
    static const QHash<QString, int> table = {
        {u"january"_s, 1},   {u"jan"_s, 1},   {u"february"_s, 2},  {u"feb"_s, 2},      {u"march"_s, 3},
        {u"mar"_s, 3},       {u"april"_s, 4}, {u"apr"_s, 4},       {u"may"_s, 5},      {u"june"_s, 6},
        {u"jun"_s, 6},       {u"july"_s, 7},  {u"jul"_s, 7},       {u"august"_s, 8},   {u"aug"_s, 8},
        {u"september"_s, 9}, {u"sep"_s, 9},   {u"sept"_s, 9},      {u"october"_s, 10}, {u"oct"_s, 10},
        {u"november"_s, 11}, {u"nov"_s, 11},  {u"december"_s, 12}, {u"dec"_s, 12},
    };
    return table;
}

// The numbers follow QDate::dayOfWeek(), where Monday is 1 and Sunday 7; datePart() subtracts one
// from the other.
const QHash<QString, int>& weekdays()
{
    static const QHash<QString, int> table = {
        {u"monday"_s, 1}, {u"mon"_s, 1},      {u"tuesday"_s, 2}, {u"tue"_s, 2},    {u"tues"_s, 2},  {u"wednesday"_s, 3},
        {u"wed"_s, 3},    {u"thursday"_s, 4}, {u"thu"_s, 4},     {u"thur"_s, 4},   {u"thurs"_s, 4}, {u"friday"_s, 5},
        {u"fri"_s, 5},    {u"saturday"_s, 6}, {u"sat"_s, 6},     {u"sunday"_s, 7}, {u"sun"_s, 7},
    };
    return table;
}

// Short forms and words that are also ordinary words ("sat", "sun", "may", "march") name a date
// only when capitalised.
bool capitalisedEnough(const Token& t)
{
    // Names of four letters or fewer need a capital: "may" and "july" are refused, "april" passes.
    // "march" has five letters and so is named on its own.
    const bool ambiguous = t.lower.size() < 5 || t.lower == u"march";
    return !ambiguous || t.text.at(0).isUpper();
}

struct Time {
    int hour = 0;
    int minute = 0;
    bool nextDay = false; // midnight
};

// What was read, before gaps are filled. When `exact` is set, resolve() returns it and ignores the
// other fields.
struct Phrase {
    std::optional<QDate> date;
    std::optional<Time> time;
    std::optional<QDateTime> exact; // "in 2 hours", "30 minutes ago"
    // Hour used when no time was read. datePart() sets 20 for "tonight" alone, and resolve() also
    // takes 20 as the sign of "tonight", so giving the value to other phrases would change how
    // their times are read.
    int defaultHour = 12;
    // In seconds; 0 unless a time range was read.
    double duration = 0;
    bool needsTime = false; // a bare "12/20" with nothing before it that announces a date
};

// Whether numeric day-and-month dates put the month first in `locale`'s short date form.
bool monthFirstIn(const QLocale& locale)
{
    if (locale.language() == QLocale::C)
        return true;
    const QString form = locale.dateFormat(QLocale::ShortFormat);
    // "M/d/yy" has the month at 0 and the day at 2, so month first; "dd.MM.yy" has them at 3 and
    // 0, so day first. A form lacking either letter counts as month first.
    const qsizetype month = form.indexOf(u'M');
    const qsizetype day = form.indexOf(u'd');
    return month < 0 || day < 0 || month < day;
}

// Holds a reference to the tokens, which must outlive it, and one `now` in local time, so that
// relative words within one text agree with each other.
class Parser {
public:
    Parser(const std::vector<Token>& tokens, const QDateTime& now, bool monthFirst)
        : m_tokens(tokens), m_now(now.toLocalTime()), m_monthFirst(monthFirst)
    { }

    // A phrase starting at token `p`; on success `end` is one past its last token.
    std::optional<Phrase> phrase(size_t p, size_t& end) const
    {
        size_t q = p;
        if (auto exact = relativeOffset(q)) {
            end = q;
            return exact;
        }
        Phrase result;
        q = p;
        bool ok = false;
        // A date, then perhaps a time.
        if (datePart(q, result)) {
            ok = true;
            // A bare "12/20" may be a score or a fraction, so without a time right after it the
            // phrase is dropped; "12/20 3pm" is kept.
            size_t t = q;
            if (timePart(t, result))
                q = t;
            else if (result.needsTime)
                return std::nullopt;
        } else {
            q = p;
            if (timePart(q, result)) {
                ok = true;
                // The date may be joined by "on", as in "3pm on Monday". If no date follows, `q`
                // still points before "on", which stays out of the match.
                size_t d = q;
                if (at(d, u"on"))
                    ++d;
                if (datePart(d, result))
                    q = d;
            }
        }
        if (!ok)
            return std::nullopt;
        end = q;
        return result;
    }

private:
    const std::vector<Token>& m_tokens;
    QDateTime m_now;
    bool m_monthFirst = true;

    const Token* token(size_t i) const { return i < m_tokens.size() ? &m_tokens[i] : nullptr; }
    bool at(size_t i, QStringView lower) const { return token(i) && token(i)->lower == lower; }
    bool isNumber(size_t i) const { return token(i) && token(i)->isNumber(); }
    bool adjacent(size_t i) const { return token(i) && !token(i)->spaceBefore; }
    // The token must exist. More than four characters give -1, which relativeOffset() refuses as
    // it does a missing amount.
    int number(size_t i) const { return token(i)->text.size() <= 4 ? token(i)->text.toInt() : -1; }

    // Reads "in", an amount and a unit, or an amount, a unit and "ago". "2 hours" with neither
    // word is a length of time, not a moment, and fails.
    std::optional<Phrase> relativeOffset(size_t& q) const
    {
        size_t i = q;
        int sign = 1;
        if (at(i, u"in"))
            ++i;
        else
            sign = -1;
        int amount = -1;
        if (isNumber(i))
            amount = number(i);
        else if (at(i, u"a") || at(i, u"an"))
            amount = 1;
        if (amount < 0)
            return std::nullopt;
        ++i;
        const Token* unit = token(i);
        if (!unit || !unit->isWord())
            return std::nullopt;
        qint64 seconds = 0;
        const QString& u = unit->lower;
        if (u == u"minute" || u == u"minutes" || u == u"min" || u == u"mins")
            seconds = 60;
        else if (u == u"hour" || u == u"hours" || u == u"hr" || u == u"hrs")
            seconds = 3600;
        else if (u == u"day" || u == u"days")
            seconds = 86400;
        else if (u == u"week" || u == u"weeks")
            seconds = 7 * 86400;
        else
            return std::nullopt;
        ++i;
        if (sign < 0) {
            if (!at(i, u"ago"))
                return std::nullopt;
            ++i;
        }
        Phrase p;
        // "2 weeks ago" gives -1 * 2 * 604800, or -1209600 seconds. At most four digits and a
        // 64-bit factor keep the product in range.
        p.exact = m_now.addSecs(sign * amount * seconds);
        q = i;
        return p;
    }

    // Takes a four-digit year from 1900 to 2200, with a comma allowed before it. On failure the
    // comma isn't consumed either, so in "December 14, we met" the match ends at "14".
    std::optional<int> year(size_t& i) const
    {
        size_t j = i;
        if (at(j, u","))
            ++j;
        if (!isNumber(j))
            return std::nullopt;
        const QString& t = token(j)->text;
        if (t.size() == 4) {
            const int y = t.toInt();
            if (y >= 1900 && y <= 2200) {
                i = j + 1;
                return y;
            }
        }
        return std::nullopt;
    }

    // "14", "14th"
    std::optional<int> day(size_t& i) const
    {
        if (!isNumber(i) || token(i)->text.size() > 2)
            return std::nullopt;
        const int d = number(i);
        if (d < 1 || d > 31)
            return std::nullopt;
        size_t j = i + 1;
        if (adjacent(j) && (at(j, u"st") || at(j, u"nd") || at(j, u"rd") || at(j, u"th")))
            ++j;
        // "14:30" or "14.5" is not a day
        if (adjacent(j) && (at(j, u":") || at(j, u".")) && isNumber(j + 1) && adjacent(j + 1))
            return std::nullopt;
        i = j;
        return d;
    }

    std::optional<int> month(size_t& i) const
    {
        const Token* t = token(i);
        if (!t || !t->isWord())
            return std::nullopt;
        const auto it = months().find(t->lower);
        if (it == months().end() || !capitalisedEnough(*t))
            return std::nullopt;
        size_t j = i + 1;
        if (t->lower.size() <= 4 && adjacent(j) && at(j, u"."))
            ++j;
        i = j;
        return *it;
    }

    // Refuses days the calendar doesn't have, such as 30 February, and leaves `p` as it was, so
    // callers can try another reading.
    bool setDate(Phrase& p, int y, int m, int d) const
    {
        const QDate date(y, m, d);
        if (!date.isValid())
            return false;
        p.date = date;
        return true;
    }

    bool monthDay(size_t& q, Phrase& p) const
    {
        size_t i = q;
        std::optional<int> m;
        std::optional<int> d;
        if ((m = month(i))) {
            // "May 2026" fails here: day() refuses four digits, so a month with just a year is no
            // date.
            d = day(i); // "December 14(th)(, 2026)"
        } else {
            i = q; // "(the) 14(th) (of) December(, 2026)"
            if (at(i, u"the"))
                ++i;
            if ((d = day(i))) {
                if (at(i, u"of"))
                    ++i;
                m = month(i);
            }
        }
        if (!m || !d)
            return false;
        // A date without a year falls in the current year, even when that day has passed.
        const int y = year(i).value_or(m_now.date().year());
        if (!setDate(p, y, *m, *d))
            return false;
        q = i;
        return true;
    }

    // Day and month in the locale's order, or in the other order when only that one is a date.
    bool setDayAndMonth(Phrase& p, int y, int first, int second) const
    {
        // With the month first, "14/12" asks for month 14, fails, and becomes 14 December on the
        // second try. "3/4" is valid at once and follows the locale: 4 March or 3 April.
        const int month = m_monthFirst ? first : second;
        const int day = m_monthFirst ? second : first;
        return setDate(p, y, month, day) || setDate(p, y, day, month);
    }

    // Whether the token before `i` announces a date: the start of the text or of a line, a colon, or
    // a word such as "by" or "until".
    bool announcesDate(size_t i) const
    {
        if (i == 0)
            return true;
        const Token& before = m_tokens[i - 1];
        if (before.kind == Token::Kind::newline || before.is(u":"))
            return true;
        static const QStringView words[] = {u"on",     u"by",    u"due",  u"until", u"till",
                                            u"before", u"after", u"from", u"since", u"starting"};
        return before.isWord() && std::find(std::begin(words), std::end(words), before.lower) != std::end(words);
    }

    // "12/20": day and month without a year. Not part of a longer run of numbers and slashes.
    bool shortNumericDate(size_t& q, Phrase& p, bool announced) const
    {
        const size_t i = q;
        if (!isNumber(i) || !at(i + 1, u"/") || !isNumber(i + 2) || !adjacent(i + 1) || !adjacent(i + 2))
            return false;
        if (token(i)->text.size() > 2 || token(i + 2)->text.size() > 2)
            return false;
        // Something touching the first number makes it part of a longer expression, unless that is
        // a word, a line break, "(" or ":".
        if (i > 0 && adjacent(i)) {
            const Token& before = m_tokens[i - 1];
            if (!before.isWord() && before.kind != Token::Kind::newline && !before.is(u"(") && !before.is(u":"))
                return false;
        }
        // A slash right after the second number, or a point or hyphen with another number behind
        // it, marks a longer run such as "12/20/5" or "12/20-25". The full stop that ends "Pay by
        // 12/20." has no number after it and passes.
        if (adjacent(i + 3) && (at(i + 3, u"/") || ((at(i + 3, u".") || at(i + 3, u"-")) && isNumber(i + 4))))
            return false;
        if (!setDayAndMonth(p, m_now.date().year(), number(i), number(i + 2)))
            return false;
        p.needsTime = !announced;
        q = i + 3;
        return true;
    }

    // `announced` matters to the short form alone. It defaults to true for dates behind a weekday,
    // as in "Fri 12/20", which need no time.
    bool numericDate(size_t& q, Phrase& p, bool announced = true) const
    {
        return fullNumericDate(q, p) || shortNumericDate(q, p, announced);
    }

    bool fullNumericDate(size_t& q, Phrase& p) const
    {
        size_t i = q;
        if (!isNumber(i) || !token(i + 1) || !isNumber(i + 2) || !token(i + 3) || !isNumber(i + 4))
            return false;
        const QString sep = token(i + 1)->text;
        if (token(i + 3)->text != sep || (sep != u"-" && sep != u"/" && sep != u"."))
            return false;
        for (size_t k = i + 1; k <= i + 4; ++k)
            if (!adjacent(k))
                return false;
        const QString a = token(i)->text, b = token(i + 2)->text, c = token(i + 4)->text;
        // A longer run of groups is a version number, a phone number or an address, not a date.
        if (token(i + 5) && adjacent(i + 5) && at(i + 5, sep) && isNumber(i + 6))
            return false;
        bool ok = false;
        // Year first works with "-" and "/" but not "."; day and month first works with "/" and
        // "." but not "-". "1.2.3" stays out because the last group needs two or four digits
        // there.
        if (a.size() == 4 && b.size() <= 2 && c.size() <= 2 && sep != u".") {
            ok = setDate(p, a.toInt(), b.toInt(), c.toInt()); // 2026-12-14
        } else if (a.size() <= 2 && b.size() <= 2 && (c.size() == 4 || c.size() == 2) && sep != u"-") {
            const int y = c.size() == 2 ? 2000 + c.toInt() : c.toInt();
            // Dotted dates put the day first whatever the locale, and there is no second try with
            // the parts swapped.
            if (sep == u".")
                ok = setDate(p, y, b.toInt(), a.toInt()); // 14.12.2026
            else
                ok = setDayAndMonth(p, y, a.toInt(), b.toInt()); // 12/14/2026 or 14/12/2026
        }
        if (ok)
            q = i + 5;
        return ok;
    }

    bool datePart(size_t& q, Phrase& p) const
    {
        size_t i = q;
        if (at(i, u"on"))
            ++i;
        const bool announced = i != q || announcesDate(i);
        const Token* t = token(i);
        if (!t)
            return false;
        const QDate today = m_now.date();
        if (t->is(u"today") || t->is(u"tonight") || t->is(u"tomorrow") || t->is(u"yesterday")) {
            p.date = t->is(u"tomorrow") ? today.addDays(1) : t->is(u"yesterday") ? today.addDays(-1) : today;
            if (t->is(u"tonight"))
                p.defaultHour = 20;
            q = i + 1;
            return true;
        }
        // "(next|this|last) Monday(, December 14)"
        size_t j = i;
        QString modifier;
        if (at(j, u"next") || at(j, u"this") || at(j, u"last")) {
            modifier = token(j)->lower;
            ++j;
        }
        if (token(j) && token(j)->isWord() && weekdays().contains(token(j)->lower) && capitalisedEnough(*token(j))) {
            const int wanted = weekdays().value(token(j)->lower);
            size_t k = j + 1;
            if (at(k, u".") && adjacent(k))
                ++k;
            size_t afterWeekday = k;
            if (at(k, u","))
                ++k;
            // A date written after the weekday wins, and the weekday isn't compared with it:
            // "Monday, December 14" gives 14 December whatever day that is.
            if (monthDay(k, p) || numericDate(k, p)) {
                q = k;
                return true;
            }
            // Days until the wanted weekday, 0 for today. On a Thursday, "Monday" gives (1 - 4 +
            // 7) % 7 = 4, and "last Monday" makes that -3. On a Monday, "next Monday" gives 7 and
            // "last Monday" -7. "this" changes nothing.
            int delta = (wanted - today.dayOfWeek() + 7) % 7;
            if (modifier == u"next" && delta == 0)
                delta = 7;
            if (modifier == u"last")
                delta = delta == 0 ? -7 : delta - 7;
            p.date = today.addDays(delta);
            // Ends before the comma, which belongs to the match only when a date follows it.
            q = afterWeekday;
            return true;
        }
        // "next" without a weekday ends the attempt; find() then moves to the following token, so
        // the date in "next December 14" is still found, without that word.
        if (!modifier.isEmpty())
            return false;
        if (monthDay(i, p) || numericDate(i, p, announced)) {
            q = i;
            return true;
        }
        return false;
    }

    // A clock reading and how it was written. explicitTime() separates definite times from a bare
    // "3", which clock() accepts but timePart() refuses unless a range settles it.
    struct ClockTime {
        Time time;
        bool colon = false;
        std::optional<bool> pm; // am or pm was written
        bool named = false;     // noon, midnight
        bool explicitTime() const { return colon || pm || named; }
    };

    // "3", "3pm", "3:30 p.m.", "15:00", "noon", "midnight"
    std::optional<ClockTime> clock(size_t& q) const
    {
        size_t i = q;
        if (at(i, u"noon") || at(i, u"midnight")) {
            ClockTime c;
            c.named = true;
            c.time = at(i, u"noon") ? Time{12, 0, false} : Time{0, 0, true};
            q = i + 1;
            return c;
        }
        if (!isNumber(i) || token(i)->text.size() > 2)
            return std::nullopt;
        ClockTime c;
        c.time.hour = number(i);
        ++i;
        if (adjacent(i) && at(i, u":") && isNumber(i + 1) && adjacent(i + 1) && token(i + 1)->text.size() == 2) {
            c.time.minute = number(i + 1);
            c.colon = true;
            i += 2;
        }
        if (at(i, u"am") || at(i, u"pm")) {
            c.pm = at(i, u"pm");
            ++i;
        } else if ((at(i, u"a") || at(i, u"p")) && at(i + 1, u".") && at(i + 2, u"m") && adjacent(i + 1)
                   && adjacent(i + 2)) {
            c.pm = at(i, u"p");
            i += 3;
            if (at(i, u".") && adjacent(i))
                ++i;
        }
        if (c.time.minute > 59)
            return std::nullopt;
        if (c.pm) {
            if (c.time.hour < 1 || c.time.hour > 12)
                return std::nullopt;
            // Converts to 24 hours: 12am is 12 % 12 + 0 = 0, 12pm is 0 + 12 = 12 and 3pm is 3 + 12
            // = 15.
            c.time.hour = c.time.hour % 12 + (*c.pm ? 12 : 0);
        } else if (c.time.hour > 23) {
            return std::nullopt;
        }
        q = i;
        return c;
    }

    // Midnight counts as 1440 rather than 0, so "10pm to midnight" is 1440 - 1320 = 120 minutes.
    static int minutesOf(const Time& t) { return t.hour * 60 + t.minute + (t.nextDay ? 24 * 60 : 0); }

    bool timePart(size_t& q, Phrase& p) const
    {
        size_t i = q;
        if (at(i, u"at") || at(i, u"@") || at(i, u"from"))
            ++i;
        auto start = clock(i);
        if (!start)
            return false;
        double duration = 0;
        // Reads ahead on its own index; if the range isn't accepted, `i` stays behind the start
        // and the separator is left out of the match.
        size_t r = i;
        if (at(r, u"-") || at(r, u"–") || at(r, u"to") || at(r, u"until") || at(r, u"till")) {
            ++r;
            auto finish = clock(r);
            // The end must be definite: in "3pm to 4" the "4" is ignored and 3pm stands alone.
            if (finish && finish->explicitTime()) {
                ClockTime first = *start;
                // "3-4pm": the start takes the end's half of the day unless that puts it after the end.
                if (!first.explicitTime() && finish->pm) {
                    if (first.time.hour < 1 || first.time.hour > 12) {
                        finish.reset();
                    } else {
                        // "11-1pm" first gives 23:00, later than 13:00, and so goes back to 11:00.
                        first.time.hour = first.time.hour % 12 + (*finish->pm ? 12 : 0);
                        if (minutesOf(first.time) > minutesOf(finish->time))
                            first.time.hour -= 12;
                    }
                }
                // "3-4:30" has a bare start and no am or pm to borrow, so it is refused.
                if (finish && (first.explicitTime() || finish->pm)) {
                    int minutes = minutesOf(finish->time) - minutesOf(first.time);
                    // An end at or before the start falls on the next day: "10pm-2am" is 120 -
                    // 1320 + 1440 = 240 minutes. Equal times reach 1440 and fail the next test,
                    // which leaves the start alone.
                    if (minutes <= 0)
                        minutes += 24 * 60;
                    if (minutes > 0 && minutes < 24 * 60) {
                        start = first;
                        start->colon = true; // now a definite time
                        duration = minutes * 60.0;
                        i = r;
                    }
                }
            }
        }
        if (!start->explicitTime())
            return false;
        p.time = start->time;
        p.duration = duration;
        q = i;
        return true;
    }

public:
    QDateTime resolve(const Phrase& p) const
    {
        if (p.exact)
            return *p.exact;
        QDate date = p.date.value_or(m_now.date());
        QTime time(p.defaultHour, 0);
        if (p.time) {
            time = QTime(p.time->hour, p.time->minute);
            // "Friday at midnight" becomes Saturday 0:00, the end of the named day.
            if (p.time->nextDay)
                date = date.addDays(1);
            if (p.defaultHour == 20 && p.time->hour < 12) // "tonight at 9"
                time = QTime(p.time->hour + 12, p.time->minute);
        }
        return QDateTime(date, time, Qt::LocalTime);
    }
};

} // namespace

std::vector<Match> find(const QString& text, const QDateTime& now, const QLocale& locale)
{
    const std::vector<Token> tokens = TextScan::tokenize(text);
    Parser parser(tokens, now, monthFirstIn(locale));
    std::vector<Match> out;
    for (size_t i = 0; i < tokens.size();) {
        size_t end = i;
        const auto phrase = parser.phrase(i, end);
        if (!phrase || end <= i) {
            ++i;
            continue;
        }
        const QDateTime date = parser.resolve(*phrase);
        // A phrase whose date-time isn't valid is left out, yet its tokens are still skipped.
        if (date.isValid())
            out.push_back({tokens[i].start, tokens[end - 1].end, date, phrase->duration});
        i = end;
    }
    return out;
}

} // namespace larkspan::DateRecognizer
