#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace larkspan {

class EventLog;

// A snapshot of what a support request needs: version, system, processor, permissions, the state
// of the on-device model, whether files are sealed and the last events. Nothing from the clipboard.
struct Diagnostics {
    QString version;              // the application's version, "?" when unknown
    QString build;                // the build number, "?" when unknown
    QString os;                   // the system's name and version (from os-release) and the kernel
    QString chip;                 // the processor's name (from /proc/cpuinfo)
    bool accessibility = false;   // synthetic key events can be sent
    bool screenRecording = false; // the screen can be captured
    QString onDeviceAI;           // the on-device model's unavailability message, or "ready"
    bool encrypted = false;       // files are sealed with a storage key
    QString encryptionProblem;    // why they are not (empty when encrypted or in demonstration mode)
    QStringList events;           // the last 10 lines of the event log, oldest first

    bool operator==(const Diagnostics&) const = default;

    // What current() cannot find out by itself: answers of the platform and of the AI service,
    // and the storage key of this run.
    struct Inputs {
        bool accessibility = false;
        bool screenRecording = false;
        std::optional<QString> aiUnavailableReason; // nothing when the on-device model can be used
        bool encrypted = false;                     // the program has a storage key
        QString encryptionProblem;                  // why it has none (empty in demonstration mode, which never asks)
    };

    // Builds a snapshot now (main thread), quoting the last 10 lines of `log`.
    static Diagnostics current(const Inputs& inputs, const EventLog& log);

    // The processor's name from /proc/cpuinfo ("unknown chip" when none is given).
    static QString chipName(const QString& cpuinfoPath = QStringLiteral("/proc/cpuinfo"));
    // The system's name and version from os-release ("Linux" when none can be read), with the
    // kernel release. Empty path: /etc/os-release, then /usr/lib/os-release.
    static QString osName(const QString& osReleasePath = QString());

    static const QString supportAddress;

    QString text() const;
    std::optional<QUrl> mailURL() const;
};

} // namespace larkspan
