#pragma once

#include <QHash>
#include <QString>

#include <functional>
#include <optional>

namespace larkspan {

// Tells whether the process the bus names for a connection can still be the one that made it.
// The bus records a connection's process once, when it connects; the connection may since have been
// handed to a child while that process became another program (exec) or ended and left its id to
// another process. So each connection's process is marked at the connection's first call (start
// time and the executable's file), and every later call must find the same mark; and no process
// that started after the connection appeared can have made it. Main thread only.
class BusCallers {
public:
    struct Mark {
        quint64 startTime = 0; // clock ticks after boot (/proc/PID/stat field 22)
        quint64 device = 0;    // the executable's file, as /proc/PID/exe opens it
        quint64 inode = 0;
        bool operator==(const Mark&) const = default;
    };
    using Probe = std::function<std::optional<Mark>(qint64 pid)>;
    using Ticks = std::function<quint64()>; // clock ticks after boot, now

    // Connections followed at once; beyond it the oldest record goes (a name that leaves the bus
    // takes its record with it, so this is reached only by thousands of connections that call).
    static constexpr qsizetype kMaxConnections = 4096;

    BusCallers(Probe probe = probeProcess, Ticks ticks = ticksNow);

    // From now on every connection that appears is told (connected()); the ones already there
    // appeared before now.
    void startWatching();
    void connected(const QString& uniqueName);
    void disconnected(const QString& uniqueName);

    // True while `pid` may still be the process behind the connection that sent a call.
    bool check(const QString& uniqueName, qint64 pid);

    static std::optional<Mark> probeProcess(qint64 pid);
    static quint64 ticksNow();

private:
    struct Record {
        qint64 pid = 0;
        Mark mark;
        quint64 order = 0;
    };
    Probe m_probe;
    Ticks m_ticks;
    quint64 m_since = 0; // when the watch began
    QHash<QString, quint64> m_appeared;
    QHash<QString, Record> m_records;
    quint64 m_order = 0;
};

} // namespace larkspan
