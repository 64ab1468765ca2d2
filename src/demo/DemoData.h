#pragma once

#include "settings/SensitiveMode.h"
#include "store/ClipItem.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace larkspan {

class ClipboardStore;
class EventLog;

// Demonstration mode: the switches read from the environment, the sample history, the generated
// history and the picture maker. Demonstration mode runs on its own private folder without a
// vault (app/DemoFolder.h); nothing here touches the user's real files.
struct DemoData {
    // True exactly when LARKSPAN_DEMO is "1".
    static bool isOn();
    // True when a switch variable's value (none: absent) is exactly "1".
    static bool switchedOn(const std::optional<QByteArray>& value) { return value && *value == "1"; }
    // True when isOn() and LARKSPAN_DEMO_SPOTLIGHT is "1".
    static bool spotlight();

    // Generated entries are bounded so that a value from the environment cannot exhaust memory.
    static constexpr qint64 kMostEntries = 200'000;
    // The stress run's length is bounded so that it always ends.
    static constexpr double kMostStressSeconds = 3600;
    static constexpr double kDefaultStressSeconds = 60;

    // LARKSPAN_DEMO_ENTRIES as `value` (none: absent): a whole decimal number with an optional
    // sign. Absent, empty, zero or negative give 0 (the samples); a value that is no such number
    // or above kMostEntries is refused with a line in `log` and gives 0.
    static qint64 bulkCount(const std::optional<QByteArray>& value, EventLog* log);
    static qint64 bulkCount(EventLog* log); // from the environment, at each call
    // LARKSPAN_DEMO_STRESS_SECONDS as `value`: a number of seconds from 0 to kMostStressSeconds.
    // Absent gives the default; anything else (no number, infinite, negative, too large) is
    // refused with a line in `log` and gives the default too.
    static double stressSeconds(const std::optional<QByteArray>& value, EventLog* log);

    // The eight sample entries, dated back from `now`, in the order they are made.
    static QList<ClipItem> items(const QDateTime& now);
    // `count` generated entries (0 when negative), the first dated `now`, each 90 s older.
    static QList<ClipItem> bulkItems(qint64 count, const QDateTime& now);
    // Fills `store` with the generated entries when `bulkCount` is 1 or more, else with the
    // samples, directly (no merging, rules or limits); arranged and saved.
    static void seed(ClipboardStore& store, const QDateTime& now, qint64 bulkCount);

    // True when LARKSPAN_DEMO_KINDS is "1" (read at each call): the history also holds an entry of
    // every kind a copy makes beyond the samples' texts (see addKinds).
    static bool kindsWanted();

    // Copied files are bounded so that a value from the environment cannot exhaust memory.
    static constexpr int kMostFileCopies = 8;
    static constexpr int kMostFilesPerCopy = 32;
    static constexpr qsizetype kMostFilesValue = 64 * 1024; // bytes
    // LARKSPAN_DEMO_FILES as `value` (none: absent): file copies separated by ";", each the paths
    // of its files separated by ":". A path that is not absolute or names nothing is left out, a
    // copy left with no path is dropped, copies and paths beyond the bounds are dropped, and a
    // value longer than kMostFilesValue is refused whole; each with a line in `log`.
    static QList<QStringList> fileCopies(const std::optional<QByteArray>& value, EventLog* log);
    static QList<QStringList> fileCopies(EventLog* log); // from the environment, at each call
    // Adds to `store`, through the operations a copy goes through (picture and formatted-text
    // files written as for a copy), a picture with text in it, a photograph, a formatted text, an
    // e-mail address and one entry for each of `fileCopies`, dated among the samples back from
    // `now`; arranged and saved.
    static void addKinds(ClipboardStore& store, const QDateTime& now, const QList<QStringList>& fileCopies);
    // PNG of a drawn landscape without text (sky, sun, hills, a lake), 800 × 520 pixels; none
    // when it cannot be drawn or encoded.
    static std::optional<QByteArray> demoPhoto();

    // The lines of the booking picture of a flight to Denver.
    static QStringList denverBooking();

    // PNG of a white picture 720 pixels wide showing `lines` in black, 44-pixel semibold type;
    // none when it cannot be drawn or encoded.
    static std::optional<QByteArray> demoPicture(const QStringList& lines);

    // A secret found in a text the demonstration adds is kept as a copied one would be: with
    // `mode` skip false (drop the entry); else marked with `reason`, and with expire due to go
    // after the secret lifetime.
    static bool keepSecret(ClipItem& item, const QString& reason, SensitiveMode mode);

    // The first name the stress run searches for (one of the generated entries' people).
    static QString firstName();
};

} // namespace larkspan
