/*
 * Builds the English wording and the link for the update check's privacy details. The functions
 * keep no state: settings, date and present time all come in as arguments. In both text functions
 * a build without updates is answered first, whatever the other arguments say.
 */
#include "window/NetworkStatus.h"

#include <QLocale>

namespace larkspan::NetworkStatus {

QString summary(bool updatesAvailable, bool automaticChecks, const QString& host)
{
    if (!updatesAvailable)
        return QStringLiteral(
            "This build never connects to the internet by itself: automatic updates are not switched on.");
    if (!automaticChecks)
        return QStringLiteral("Update checks are off, so Larkspan makes no connections by itself. Switch them on "
                              "to get new versions.");
    return QStringLiteral("One connection, to ") + host
           + QStringLiteral(": a check for updates about once a day. It sends the app's name and version, and the "
                            "usual details of any web request such as your IP address. Nothing you copied.");
}

QString lastChecked(const std::optional<QDateTime>& date, bool updatesAvailable, const QDateTime& now)
{
    if (!updatesAvailable)
        return QStringLiteral("Not applicable");
    // Caught before secsTo(), which gives 0 for an invalid date and would read as "Just now".
    if (!date || !date->isValid())
        return QStringLiteral("Not yet");
    const qint64 age = date->secsTo(now);
    const auto ago = [](qint64 n, const char* unit) {
        return QString::number(n) + u' ' + QLatin1String(unit) + (n == 1 ? QString() : QStringLiteral("s"))
               + QStringLiteral(" ago");
    };
    // A date later than `now`, as after the clock was set back, gives a negative age and also ends
    // here.
    if (age < 60)
        return QStringLiteral("Just now");
    // Whole division drops the rest: 119 seconds read "1 minute ago", 3599 read "59 minutes ago".
    if (age < 3600)
        return ago(age / 60, "minute");
    if (age < 86400)
        return ago(age / 3600, "hour");
    // The user's own date and time format (Qt has no medium style; the short one is the closest).
    const QLocale locale;
    const QDateTime local = date->toLocalTime();
    return locale.toString(local.date(), QLocale::ShortFormat) + u' '
           + locale.toString(local.time(), QLocale::ShortFormat);
}

QUrl verifyURL()
{
    return QUrl(QStringLiteral("https://larkspan.app/network"));
}

} // namespace larkspan::NetworkStatus
