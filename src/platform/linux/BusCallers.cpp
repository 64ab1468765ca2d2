#include "platform/linux/BusCallers.h"

#include <QByteArray>
#include <QList>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace larkspan {

BusCallers::BusCallers(Probe probe, Ticks ticks) : m_probe(std::move(probe)), m_ticks(std::move(ticks)) { }

void BusCallers::startWatching()
{
    m_since = m_ticks();
}

void BusCallers::connected(const QString& uniqueName)
{
    if (!uniqueName.startsWith(u':'))
        return;
    if (m_appeared.size() >= kMaxConnections)
        m_appeared.clear(); // the names already there count as older than the watch: never wrongly refused
    m_appeared.insert(uniqueName, m_ticks());
}

void BusCallers::disconnected(const QString& uniqueName)
{
    m_appeared.remove(uniqueName);
    m_records.remove(uniqueName);
}

bool BusCallers::check(const QString& uniqueName, qint64 pid)
{
    if (pid <= 0 || uniqueName.isEmpty())
        return false;
    const std::optional<Mark> mark = m_probe(pid);
    if (!mark)
        return false;
    // A process younger than the connection did not make it: its id was reused. (The time a name
    // is seen to appear is a little after it did, which can only let such a process through, never
    // refuse the one that connected.)
    const quint64 appeared = m_appeared.value(uniqueName, m_since);
    if (mark->startTime > appeared)
        return false;
    const auto found = m_records.constFind(uniqueName);
    if (found != m_records.constEnd())
        return found->pid == pid && found->mark == *mark;
    if (m_records.size() >= kMaxConnections) {
        auto oldest = m_records.begin();
        for (auto it = m_records.begin(); it != m_records.end(); ++it)
            if (it->order < oldest->order)
                oldest = it;
        m_records.erase(oldest);
    }
    m_records.insert(uniqueName, Record{pid, *mark, ++m_order});
    return true;
}

namespace {

// Field 22 of /proc/PID/stat: clock ticks after boot at which the process started.
std::optional<quint64> startTime(qint64 pid)
{
    const QByteArray path = QByteArrayLiteral("/proc/") + QByteArray::number(pid) + QByteArrayLiteral("/stat");
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    char buffer[1024];
    const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (n <= 0)
        return std::nullopt;
    const QByteArray stat(buffer, n);
    // The command name (field 2) may hold anything, parentheses and blanks too: the fields go on
    // after its last ')'.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    if (fields.size() < 20)
        return std::nullopt;
    bool ok = false;
    const quint64 started = fields.at(19).toULongLong(&ok); // field 3 is at 0
    return ok ? std::optional<quint64>(started) : std::nullopt;
}

} // namespace

std::optional<BusCallers::Mark> BusCallers::probeProcess(qint64 pid)
{
    if (pid <= 0)
        return std::nullopt;
    const std::optional<quint64> started = startTime(pid);
    if (!started)
        return std::nullopt;
    struct stat file { };
    const QByteArray exe = QByteArrayLiteral("/proc/") + QByteArray::number(pid) + QByteArrayLiteral("/exe");
    if (::stat(exe.constData(), &file) != 0)
        return std::nullopt;
    // The id must still name the same process after its file was looked at.
    if (startTime(pid) != started)
        return std::nullopt;
    return Mark{*started, quint64(file.st_dev), quint64(file.st_ino)};
}

quint64 BusCallers::ticksNow()
{
    timespec boot{};
    ::clock_gettime(CLOCK_BOOTTIME, &boot);
    const quint64 perSecond = quint64(::sysconf(_SC_CLK_TCK));
    return quint64(boot.tv_sec) * perSecond + quint64(boot.tv_nsec) * perSecond / 1000000000ULL;
}

} // namespace larkspan
