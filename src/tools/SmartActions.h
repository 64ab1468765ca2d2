#pragma once

#include "tools/QuickAction.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <vector>

namespace larkspan {

class Clock;
class Launcher;

// Things in an entry's text a user may want to act on at once: a date (add it to the calendar), a
// postal address (open it in a map), a telephone number (call it) and a parcel tracking number
// (open the carrier's page).
namespace SmartActions {

struct Finding {
    enum class Kind { date, address, phone, tracking };
    Kind kind = Kind::date;
    // date
    QDateTime start;
    double duration = 0; // seconds
    QString title;       // the first 80 characters of the text's first line
    // address: the matched text; phone: the number as written; tracking: the number
    QString text;
    // tracking
    QString carrier;
    QUrl link;

    bool operator==(const Finding&) const = default;
};

struct TrackingPattern {
    QString carrier;
    QString pattern; // regular expression, case-sensitive
    QString page;    // the tracking page; the number is appended
};
const std::vector<TrackingPattern>& trackingPatterns();

// Lower-case words that may begin a date phrase.
const QSet<QString>& dateLeadWords();

// At most three findings, in the order they stand in the text (texts over 600 characters: none).
// Numeric dates are read in the order of `locale`.
QList<Finding> findings(const QString& text, const QDateTime& now, const QLocale& locale = QLocale());

// What running an action needs: where links and files go, the time, where the calendar file is
// written, and how a failure is told to the user.
struct Context {
    Launcher* launcher = nullptr;
    Clock* clock = nullptr;                     // the system clock when null
    QString eventFolder;                        // empty: the private folder of eventFolderPath()
    std::function<void(const QString&)> report; // a sentence for the user; may be empty
};

// At most three actions for the findings of `text`.
QList<QuickAction> actions(const QString& text, const Context& context);

// The date of a detected phrase after dropping leading words that cannot begin a date.
QDateTime refinedDate(const QString& matched, const QDateTime& detected, const QDateTime& now,
                      const QLocale& locale = QLocale());

std::optional<QUrl> mapsURL(const QString& address);
std::optional<QUrl> phoneURL(const QString& number);

// The iCalendar text of one event.
QString ics(const QString& title, const QDateTime& start, double duration, const QDateTime& now);

// The private per-user folder (0700) for calendar event files: "Larkspan" in the runtime folder.
QString eventFolderPath();

// Writes `contents` as a new event file with a unique name in `folder` (created 0700 when missing;
// refused when it is a symbolic link or not the user's own), mode 0600, never following a link;
// earlier event files there are removed. The file's path, or nothing when writing failed.
std::optional<QString> writeEventFile(const QString& contents, const QString& folder);

} // namespace SmartActions
} // namespace larkspan
