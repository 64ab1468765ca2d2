#pragma once

#include "common/TestEnv.h"
#include "store/ClipItem.h"
#include "support/Vault.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QStringList>

#include <functional>
#include <optional>

namespace larkspan {
class AppSettings;
}

namespace larkspan::test {

// The real program (larkspan) under the test display, in a home of its own with the settings the
// test gives, its output (merged) kept as it comes so that it never waits on a full pipe. Ended
// (killed) with the object when still running.
class RunningProgram {
public:
    // `configure` changes the settings before the start (the welcome is always seen already);
    // `loggingRules` are Qt's logging rules for the program; `environment` is added to the test's;
    // `descriptors`, when given, is the program's soft limit of open descriptors at each start.
    explicit RunningProgram(const std::function<void(AppSettings&)>& configure = {}, const QString& loggingRules = {},
                            const QMap<QString, QString>& environment = {}, int descriptors = 0);
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    bool started() const { return m_started; }
    bool running() const { return m_process.state() == QProcess::Running; }
    qint64 pid() const { return m_process.processId(); }
    // Everything the program said so far.
    const QByteArray& output();
    bool said(const char* line) { return output().contains(line); }
    // The history the program saved, newest first; nullopt while none opens.
    std::optional<QList<ClipItem>> savedEntries();
    // What the program's event log holds now (empty while there is none).
    QString eventLog() const;
    // The texts of savedEntries().
    std::optional<QStringList> savedHistory();
    bool saved(const QString& text);
    // Makes a copy (another program's, served until the next attempt) again and again until one
    // is in the saved history: what is on the clipboard at the start is never recorded.
    bool startRecording();
    // SIGTERM and waits, at most `limitMs`, for the end: the milliseconds it took (-1: not ended).
    qint64 terminate(int limitMs);
    // Ends the program (SIGTERM) and starts it again in the same home, its settings as they are,
    // with `environment` added to the test's own (instead of the first start's).
    bool restart(const QMap<QString, QString>& environment = {});
    // The history's folder.
    const QString& folder() const { return m_folder; }

private:
    void start(const QMap<QString, QString>& environment);

    ScopedHome m_home;
    QString m_folder;
    QProcess m_process;
    QByteArray m_output;
    std::optional<Vault> m_vault;
    QString m_loggingRules;
    int m_descriptors = 0;
    bool m_started = false;
};

} // namespace larkspan::test
