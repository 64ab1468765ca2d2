#pragma once

#include "base/Clock.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <random>

namespace larkspan {

class AppSettings;
class ClipboardStore;
class DemoEvents;
class MeaningIndex;

// The stress run: for a set time, random store operations and window requests every 5 to 60 ms,
// while a 10 ms ticker on the main thread measures how late the main thread answers; then a
// one-line report. Main thread only; one run at a time.
class DemoStress : public QObject {
    Q_OBJECT

public:
    struct Services {
        ClipboardStore& store;
        AppSettings& settings; // how a secret added by the run is kept
        DemoEvents& events;
        Clock& clock;
        MeaningIndex* meaningIndex = nullptr; // none: the refresh operation does nothing
        QString reportPath;                   // empty: no report file
    };

    struct Report {
        double seconds = 0;
        qint64 actions = 0;
        qint64 ticks = 0;
        double worstDelay = 0; // seconds
        qint64 lateTicks = 0;  // ticks more than 0.1 s late
        qint64 entries = 0;    // in the store at the end
        // "stress run: … entries now N\n", UTF-8.
        QByteArray line() const;
    };

    static inline const QString reportName = QStringLiteral("stress-report.txt");
    static constexpr int tickMs = 10;
    static constexpr int shortestWaitMs = 5;
    static constexpr int longestWaitMs = 60;
    static constexpr double lateSeconds = 0.1;

    // `seed` fixes the random choices (tests); by default they differ every run.
    explicit DemoStress(Services services, std::optional<quint64> seed = std::nullopt, QObject* parent = nullptr);

    // Starts a run of `seconds` (0 or less: no action, the report at once). `done` is called once
    // the report is written (or could not be). False, and nothing starts, while a run goes on.
    bool run(double seconds, std::function<void(const Report&)> done = {});
    bool isRunning() const { return m_running; }

    // The words searched for and put at the end of added entries.
    static QStringList words();

private:
    void step();
    void operate(int choice);
    void addEntry();
    void tick();
    void finish();
    qint64 draw(qint64 lowest, qint64 highest);
    double elapsed(const QDateTime& now) const;

    Services m_services;
    std::mt19937_64 m_random;
    bool m_running = false;
    double m_seconds = 0;
    QDateTime m_start;
    QDateTime m_lastTick;
    Report m_report;
    TimerHandle m_stepTimer;
    TimerHandle m_tickTimer;
    std::function<void(const Report&)> m_done;
};

} // namespace larkspan
