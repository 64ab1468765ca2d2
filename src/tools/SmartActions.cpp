/*
 * Finds parcel numbers, dates, postal addresses and telephone numbers in a text and turns them
 * into buttons that act on them. actions() calls findings(), which trims the text, matches the
 * tracking patterns, adds what detect() gathers from the recognisers, sorts by position and drops
 * repeats. Positions are UTF-16 offsets into the trimmed text and are discarded after the sort.
 * Each button's closure owns copies of its data but holds the launcher and the clock by pointer,
 * so both must outlive it. Running a date button writes an iCalendar file into a private folder
 * and then opens it.
 */
#include "tools/SmartActions.h"

#include "platform/Launcher.h"
#include "privacy/SensitiveFinder.h"
#include "base/Clock.h"
#include "base/TextUnits.h"
#include "modules/TextModule.h"
#include "support/OptionalModule.h"
#include "tools/AddressRecognizer.h"
#include "tools/DateRecognizer.h"
#include "tools/ToolText.h"

#include <QDir>
#include <QLocale>
#include <QStandardPaths>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace larkspan::SmartActions {

namespace {

// Compared with the grapheme count, not with QString::size(), so a character made of several code
// units counts once.
constexpr qsizetype kMaxCharacters = 600;
// Applied after sorting and removing repeats, so the earliest distinct findings are the ones that
// stay.
constexpr int kMaxFindings = 3;

// The offset is kept outside Finding so that equality ignores where a match stood: the same number
// written twice compares equal and is offered once.
struct Positioned {
    qsizetype position;
    Finding finding;
};

enum class DetectedKind { date, address, phone };

// The range is half-open, in UTF-16 units. Only the fields of the kind are filled: `date` and
// `duration` for a date, `phone` for a number. An address has neither, as its text is cut from the
// range.
struct Detected {
    DetectedKind kind;
    qsizetype start;
    qsizetype end;
    QDateTime date;
    // Seconds; findings() puts one hour in place of 0.
    double duration = 0;
    QString phone;
};

// The matcher reports UTF-8 byte positions while everything else here uses UTF-16 offsets, so a
// table maps one to the other. In "é 5" the digit is at byte 3 but at offset 2, because "é" takes
// two bytes and one UTF-16 unit.
std::vector<Detected> phones(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    // UTF-8 byte offsets back to UTF-16 offsets.
    std::vector<qsizetype> offsetOfByte(size_t(utf8.size()) + 1, -1);
    {
        qsizetype byte = 0;
        TextUnits::forEachScalar(text, [&](char32_t s, qsizetype offset, qsizetype) {
            // Only the first byte of a character gets an offset; its other bytes keep -1, which
            // marks a position inside a character.
            offsetOfByte[size_t(byte)] = offset;
            byte += s < 0x80 ? 1 : s < 0x800 ? 2 : s < 0x10000 ? 3 : 4;
        });
        // The extra last entry gives a match that reaches the end of the text a valid end offset.
        offsetOfByte[size_t(utf8.size())] = text.size();
    }
    std::vector<Detected> out;
    // The matcher (libphonenumber) lives in the text module, opened on first use; without it no
    // number is found.
    TextModule* module = Modules::text();
    if (!module)
        return out;
    for (const TextModule::PhoneMatch& match : module->findPhones(utf8, SensitiveFinder::phoneRegion().toLatin1())) {
        const qsizetype startByte = match.start;
        const qsizetype endByte = match.start + match.length;
        // The range must be checked before it is used as an index into the table.
        if (startByte < 0 || endByte > utf8.size() || endByte <= startByte)
            continue;
        const qsizetype start = offsetOfByte[size_t(startByte)];
        const qsizetype end = offsetOfByte[size_t(endByte)];
        if (start < 0 || end < 0)
            continue; // does not map onto the text
        out.push_back({DetectedKind::phone, start, end, {}, 0, match.raw});
    }
    return out;
}

// Dates, addresses and telephone numbers in text order, without overlaps (the earlier, then the
// longer match wins).
std::vector<Detected> detect(const QString& text, const QDateTime& now, const QLocale& locale, bool datesOnly)
{
    std::vector<Detected> all;
    for (const auto& d : DateRecognizer::find(text, now, locale))
        all.push_back({DetectedKind::date, d.start, d.end, d.date, d.duration, {}});
    // refinedDate() asks for dates only: an address or a number overlapping the date could
    // otherwise win and hide it.
    if (!datesOnly) {
        for (const auto& a : AddressRecognizer::find(text))
            all.push_back({DetectedKind::address, a.start, a.end, {}, 0, {}});
        for (auto& p : phones(text))
            all.push_back(std::move(p));
    }
    // Matches with equal start and length keep the order in which they were added: date, address,
    // phone.
    std::stable_sort(all.begin(), all.end(), [](const Detected& a, const Detected& b) {
        if (a.start != b.start)
            return a.start < b.start;
        return a.end - a.start > b.end - b.start;
    });
    std::vector<Detected> kept;
    for (auto& d : all) {
        // Comparing with the last kept match is enough, since kept ranges are sorted and disjoint.
        // Of 0–10, 5–20 and 10–15 the second is dropped and the third stays, because an end is
        // exclusive.
        if (!kept.empty() && d.start < kept.back().end)
            continue;
        kept.push_back(std::move(d));
    }
    return kept;
}

// Strips both ends only, so "(Monday)," gives "Monday" and inner punctuation stays. A word of
// nothing but punctuation gives an empty string.
QString punctuationTrimmed(const QString& word)
{
    qsizetype start = 0;
    qsizetype end = word.size();
    while (start < end && word[start].isPunct())
        ++start;
    while (end > start && word[end - 1].isPunct())
        --end;
    return word.mid(start, end - start);
}

// The time is converted to UTC first, which the literal Z promises to the reader: 14:30 at UTC+2
// ends in T123000Z.
QString icsDate(const QDateTime& date)
{
    return date.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

QString icsEscaped(QString title)
{
    // The backslash must come first, or the ones added for commas and semicolons would be doubled.
    // The title `a,b;c` becomes `a\,b\;c`.
    title.replace(u'\\', QStringLiteral("\\\\"));
    title.replace(u',', QStringLiteral("\\,"));
    title.replace(u';', QStringLiteral("\\;"));
    title.replace(u'\n', u' ');
    return title;
}

// lstat looks at the path itself, so a symbolic link to a folder is not taken for a folder. The
// mask 077 covers every group and other permission bit: 0700 passes, while 0750 leaves 050 and is
// refused.
bool isPrivateFolder(const QByteArray& path)
{
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

} // namespace

// Built on first use and kept for the life of the program, so the reference stays valid. The first
// pattern takes 18 characters, "1Z" and 16 more; the second takes 20 to 22 digits. The word
// boundaries keep either from matching inside a longer run of letters or digits.
const std::vector<TrackingPattern>& trackingPatterns()
{
    static const std::vector<TrackingPattern> table = {
        {QStringLiteral("UPS"), QStringLiteral("\\b1Z[0-9A-Z]{16}\\b"),
         QStringLiteral("https://www.ups.com/track?tracknum=")},
        {QStringLiteral("USPS"), QStringLiteral("\\b9[2-5]\\d{18,20}\\b"),
         QStringLiteral("https://tools.usps.com/go/TrackConfirmAction?tLabels=")},
    };
    return table;
}

const QSet<QString>& dateLeadWords()
{
    static const QSet<QString> words = [] {
        QSet<QString> set = {u"on"_s,   u"at"_s,   u"by"_s,   u"the"_s,  u"today"_s,    u"tomorrow"_s, u"tonight"_s,
                             u"next"_s, u"this"_s, u"last"_s, u"noon"_s, u"midnight"_s, u"in"_s};
        // Month and day names come from US English whatever the user's locale is, and are
        // lower-cased because refinedDate() looks words up in lower case.
        const QLocale english(QLocale::English, QLocale::UnitedStates);
        for (int m = 1; m <= 12; ++m) {
            set.insert(english.monthName(m, QLocale::LongFormat).toLower());
            set.insert(english.monthName(m, QLocale::ShortFormat).toLower());
        }
        for (int d = 1; d <= 7; ++d) {
            set.insert(english.dayName(d, QLocale::LongFormat).toLower());
            set.insert(english.dayName(d, QLocale::ShortFormat).toLower());
        }
        return set;
    }();
    return words;
}

// Drops words from the front of a matched phrase and runs detection again after each one,
// returning the first valid date read from what remains. When a word may begin a date, or only one
// word is left, the loop ends and the recogniser's own date is returned unchanged.
QDateTime refinedDate(const QString& matched, const QDateTime& detected, const QDateTime& now, const QLocale& locale)
{
    QStringList words = matched.split(u' ', Qt::SkipEmptyParts);
    while (words.size() > 1) {
        const QString first = ToolText::lower(punctuationTrimmed(words.first()));
        // The empty test must stand before firstScalar(), which needs a character to look at. A
        // word starting with a digit, such as "3pm", ends the search because it may be part of the
        // date.
        if (dateLeadWords().contains(first) || first.isEmpty() || ToolText::isNumber(ToolText::firstScalar(first)))
            break;
        // A word the recogniser reads as the start of a date ("yesterday", "an hour ago") can begin
        // one: dropping it would move the date to another day.
        const auto here = detect(words.join(u' '), now, locale, true);
        if (!here.empty() && here.front().start == 0)
            break;
        words.removeFirst();
        const QString rest = words.join(u' ');
        const auto again = detect(rest, now, locale, true);
        // If the remaining words give no valid date, the loop goes on and tests the next word.
        if (!again.empty() && again.front().date.isValid())
            return again.front().date;
    }
    return detected;
}

QList<Finding> findings(const QString& text, const QDateTime& now, const QLocale& locale)
{
    // Every offset below refers to this trimmed copy, so ranges must be cut from it and not from
    // `text`.
    const QString trimmed = ToolText::trimmed(text);
    if (trimmed.isEmpty() || TextUnits::graphemeCount(trimmed) > kMaxCharacters)
        return {};
    std::vector<Positioned> found;

    for (const TrackingPattern& row : trackingPatterns()) {
        const auto regex = IcuRegex::compile(row.pattern);
        if (!regex)
            continue;
        // Only the first match is taken, so a text with several numbers of one carrier offers just
        // one of them.
        const auto match = regex->firstMatch(trimmed);
        if (!match)
            continue;
        const QString number = trimmed.mid(match->range.start, match->range.length());
        // The patterns admit only ASCII letters and digits, so the number needs no
        // percent-encoding.
        const QUrl link(row.page + number, QUrl::StrictMode);
        if (!link.isValid())
            continue;
        Finding f;
        f.kind = Finding::Kind::tracking;
        f.carrier = row.carrier;
        f.text = number;
        f.link = link;
        found.push_back({match->range.start, f});
    }

    // An event is named after the first non-empty line of the whole text, even when the date
    // stands further down.
    const QStringList lines = ToolText::nonEmptyLines(trimmed);
    const QString firstLine = lines.isEmpty() ? trimmed : lines.first();
    const QString title = TextUnits::graphemePrefix(firstLine, 80);

    for (const Detected& d : detect(trimmed, now, locale, false)) {
        Finding f;
        switch (d.kind) {
        case DetectedKind::phone:
            // This `continue` belongs to the for loop, so the detection is skipped and nothing is
            // pushed for it.
            if (d.phone.isEmpty())
                continue;
            f.kind = Finding::Kind::phone;
            f.text = d.phone;
            break;
        case DetectedKind::address:
            f.kind = Finding::Kind::address;
            f.text = trimmed.mid(d.start, d.end - d.start);
            break;
        case DetectedKind::date: {
            if (!d.date.isValid())
                continue;
            const QDateTime date = refinedDate(trimmed.mid(d.start, d.end - d.start), d.date, now, locale);
            // Dates up to an hour old are still offered: at 15:00 an event at 14:01 stays, while
            // one at 14:00 is dropped.
            if (!(date > now.addSecs(-3600)))
                continue;
            f.kind = Finding::Kind::date;
            f.start = date;
            f.duration = d.duration > 0 ? d.duration : 3600;
            f.title = title;
            break;
        }
        }
        found.push_back({d.start, f});
    }

    // Tracking numbers were pushed first, so one that shares its position with another finding
    // comes before it.
    std::stable_sort(found.begin(), found.end(),
                     [](const Positioned& a, const Positioned& b) { return a.position < b.position; });
    QList<Finding> out;
    for (const Positioned& p : found) {
        // Equality covers all fields, so two dates in one text remain separate as long as their
        // start or duration differs.
        if (out.contains(p.finding))
            continue;
        out.append(p.finding);
        if (out.size() == kMaxFindings)
            break;
    }
    return out;
}

// The whole address is percent-encoded so that characters such as & or # cannot end the query
// value: "A & B" becomes "A%20%26%20B". The result is plain ASCII, which makes the Latin-1
// conversion lossless.
std::optional<QUrl> mapsURL(const QString& address)
{
    static const QString base = QStringLiteral("https://maps.google.com/");
    const QUrl url(base + QStringLiteral("?q=") + QString::fromLatin1(QUrl::toPercentEncoding(address)),
                   QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

// Keeps plus signs and number characters and drops the rest, so "+1 (23) 45" gives "tel:+12345". A
// text without any of them gives no link.
std::optional<QUrl> phoneURL(const QString& number)
{
    QString kept;
    TextUnits::forEachScalar(number, [&](char32_t s, qsizetype, qsizetype) {
        if (s == U'+' || ToolText::isNumber(s))
            kept += QString::fromUcs4(&s, 1);
    });
    if (kept.isEmpty())
        return std::nullopt;
    const QUrl url(QStringLiteral("tel:") + kept, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

QString ics(const QString& title, const QDateTime& start, double duration, const QDateTime& now)
{
    // The duration is in seconds; converting to milliseconds keeps fractions.
    const QDateTime end = start.addMSecs(qint64(duration * 1000.0));
    // The empty last entry makes the join end the final line with CR LF too, as iCalendar
    // requires. The UID is new on each call, so running one action twice yields two separate
    // events.
    const QStringList lines = {
        QStringLiteral("BEGIN:VCALENDAR"),
        QStringLiteral("VERSION:2.0"),
        QStringLiteral("PRODID:-//Larkspan//EN"),
        QStringLiteral("BEGIN:VEVENT"),
        QStringLiteral("UID:") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
            + QStringLiteral("@larkspan"),
        QStringLiteral("DTSTAMP:") + icsDate(now),
        QStringLiteral("DTSTART:") + icsDate(start),
        QStringLiteral("DTEND:") + icsDate(end),
        QStringLiteral("SUMMARY:") + icsEscaped(title),
        QStringLiteral("END:VEVENT"),
        QStringLiteral("END:VCALENDAR"),
        QString(),
    };
    return lines.join(QStringLiteral("\r\n"));
}

// Only builds the path; writeEventFile() creates the folder and checks it.
QString eventFolderPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + QStringLiteral("/Larkspan");
}

std::optional<QString> writeEventFile(const QString& contents, const QString& folder)
{
    const QByteArray dir = QFile::encodeName(folder);
    if (folder.isEmpty())
        return std::nullopt;
    // An existing folder is fine here and is examined next. mkdir makes one level only, so the
    // parent must already exist.
    if (::mkdir(dir.constData(), 0700) != 0 && errno != EEXIST)
        return std::nullopt;
    // Must follow mkdir, because a folder that was already there may have another owner or wider
    // permissions. It must also precede the clean-up, so that nothing is deleted in a folder that
    // is refused.
    if (!isPrivateFolder(dir))
        return std::nullopt;

    // Earlier event files were handed to the calendar long ago: the newest replaces them.
    const QStringList earlier =
        QDir(folder).entryList({QStringLiteral("Larkspan Event*.ics")}, QDir::Files | QDir::System);
    // A failed removal is ignored, since the new file gets a name of its own.
    for (const QString& name : earlier)
        ::unlink(QFile::encodeName(folder + u'/' + name).constData());

    const QString name = QStringLiteral("Larkspan Event ") + QUuid::createUuid().toString(QUuid::Id128).left(12)
                         + QStringLiteral(".ics");
    const QString path = folder + u'/' + name;
    const QByteArray encoded = QFile::encodeName(path);
    // With O_EXCL the call fails if the name exists in any form, so the text only goes into a file
    // created here. O_CLOEXEC keeps the descriptor from programs started meanwhile.
    const int fd = ::open(encoded.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::nullopt;
    const QByteArray bytes = contents.toUtf8();
    qsizetype written = 0;
    // write() may take fewer bytes than asked: if 600 of 1000 go out, the next round starts at
    // byte 600 with 400 left.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        // An interrupted call wrote nothing and is repeated; any other failure leaves `written`
        // short, which is noticed below.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += n;
    }
    const bool ok = written == bytes.size() && ::fsync(fd) == 0;
    // close() stands first in the condition so that the descriptor is released even when writing
    // failed. An incomplete file is removed and never handed on.
    if (::close(fd) != 0 || !ok) {
        ::unlink(encoded.constData());
        return std::nullopt;
    }
    return path;
}

QList<QuickAction> actions(const QString& text, const Context& context)
{
    Clock& clock = context.clock ? *context.clock : Clock::system();
    Launcher* launcher = context.launcher;
    const auto report = context.report;
    // Captures by value, as each button keeps its own copy after actions() has returned. Without a
    // launcher every link counts as not opened and is reported.
    const auto openOrReport = [launcher, report](const QUrl& url) {
        if (launcher && launcher->open(url))
            return;
        // For a file link the message says "the event" and does not show the path.
        if (report)
            report(QStringLiteral("Couldn't open %1.")
                       .arg(url.scheme() == u"file" ? QStringLiteral("the event") : url.toDisplayString()));
    };

    QList<QuickAction> out;
    // No locale is passed, so numeric dates follow the default QLocale.
    for (const Finding& f : findings(text, clock.now())) {
        // Each action gets a fresh id, so calling again for the same text gives different ids.
        QuickAction action;
        switch (f.kind) {
        case Finding::Kind::date: {
            action.title = QStringLiteral("Add to Calendar: ") + ToolText::localDateTime(f.start, false);
            action.symbol = QStringLiteral("calendar.badge.plus");
            const QString folder = context.eventFolder.isEmpty() ? eventFolderPath() : context.eventFolder;
            Clock* clockPtr = &clock; // the context's clock outlives the actions
            // The file is written when the button is run, not when it is offered, so merely
            // showing actions leaves the disk alone and DTSTAMP is the time of the click. The
            // folder was already settled above.
            action.run = [f, folder, clockPtr, openOrReport, report] {
                const auto path = writeEventFile(ics(f.title, f.start, f.duration, clockPtr->now()), folder);
                if (!path) {
                    if (report)
                        report(QStringLiteral("Couldn't create the calendar event."));
                    return;
                }
                openOrReport(QUrl::fromLocalFile(*path));
            };
            break;
        }
        case Finding::Kind::address: {
            const auto url = mapsURL(f.text);
            // Without a usable link the finding gets no button at all.
            if (!url)
                continue;
            action.title = QStringLiteral("Open in Maps");
            action.symbol = QStringLiteral("map");
            action.run = [url = *url, openOrReport] { openOrReport(url); };
            break;
        }
        case Finding::Kind::phone: {
            const auto url = phoneURL(f.text);
            if (!url)
                continue;
            // The title shows the number as written, while the link holds only what phoneURL()
            // kept.
            action.title = QStringLiteral("Call ") + f.text;
            action.symbol = QStringLiteral("phone");
            action.run = [url = *url, openOrReport] { openOrReport(url); };
            break;
        }
        // findings() has already dropped tracking links that are not valid, so no check is needed
        // here.
        case Finding::Kind::tracking:
            action.title = QStringLiteral("Track ") + f.carrier + QStringLiteral(" package");
            action.symbol = QStringLiteral("shippingbox");
            action.run = [url = f.link, openOrReport] { openOrReport(url); };
            break;
        }
        out.append(action);
    }
    return out;
}

} // namespace larkspan::SmartActions
