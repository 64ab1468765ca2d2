#pragma once

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <optional>

namespace larkspan {

// What the Privacy page says about the program's only network traffic, the update check.
namespace NetworkStatus {

// `host`: the update server's host name (from the configured feed).
QString summary(bool updatesAvailable, bool automaticChecks, const QString& host);
// How long ago the last update check was, in the user's words.
QString lastChecked(const std::optional<QDateTime>& date, bool updatesAvailable, const QDateTime& now);
// The maker's page that explains how to check the program's connections yourself.
QUrl verifyURL();

} // namespace NetworkStatus

} // namespace larkspan
