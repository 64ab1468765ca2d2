/*
 * Carries one-line messages over Unix-domain sockets and finds out which process is at the other
 * end. A server calls preparePrivateFolder() before listen(), because listen() refuses a folder
 * that is not private; a client uses APIClient::call(), which connects, writes a line, reads a
 * line and closes. The peer functions start from the credentials the kernel recorded for the
 * connection and add what /proc tells, with the process start time guarding against a reused id.
 * Nothing is kept between calls except the path cached in ownProcessPath().
 */
#include "api/UnixSocket.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#ifndef SO_PEERPIDFD
// System headers may lack this name although the running kernel knows the option. A kernel without
// it makes getsockopt() fail, and peerProcess() then takes its other route.
#define SO_PEERPIDFD 77
#endif

namespace larkspan {

namespace {

using SteadyClock = std::chrono::steady_clock;

// The limit of 103 bytes leaves room for the closing zero in sun_path (108 bytes on Linux). The
// memset supplies that zero, since the copy takes only the text.
sockaddr_un address(const QString& path)
{
    const QByteArray bytes = path.toUtf8();
    if (bytes.size() > UnixSocket::kMaxPathBytes)
        throw SocketError(QStringLiteral("Socket path is too long"));
    sockaddr_un addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, bytes.constData(), size_t(bytes.size()));
    return addr;
}

int openSocket()
{
    // Close-on-exec is set in the same call, so a program started by another thread at this moment
    // cannot inherit the descriptor.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw SocketError(QStringLiteral("Couldn't open a socket"));
    return fd;
}

// The socket's folder must be a folder of this user that nobody else can enter or change.
bool folderIsPrivate(const QString& path)
{
    QString folder = QFileInfo(path).path();
    struct stat st;
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0)
        return false;
    // The mask 077 picks the group and other bits: 0750 & 077 = 050 is refused, 0700 & 077 = 0
    // passes.
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

} // namespace

std::optional<QString> UnixSocket::utf8Text(const char* data, qsizetype size)
{
    // Stateless makes a sequence cut off at the end an error; otherwise the decoder would hold the
    // partial bytes and wait for more.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The call only returns a proxy, and converting it to QString does the decoding. With `auto`
    // here, hasError() would be asked before a byte was decoded.
    QString text = decoder(QByteArrayView(data, size));
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

namespace {

// The whole of a small file of /proc (at most `size` - 1 bytes) read with plain system calls: the
// peer's identification reads a dozen of them per request. The length read; -1 when it cannot be.
qsizetype readProcFile(const char* path, char* buffer, qsizetype size)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    qsizetype length = 0;
    // One read may return less than the file holds, so this goes on to the end of the file or a
    // full buffer. A byte stays reserved for the closing zero; a longer file is cut without an
    // error.
    while (length < size - 1) {
        const ssize_t n = ::read(fd, buffer + length, size_t(size - 1 - length));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return -1;
        }
        if (n == 0)
            break;
        length += n;
    }
    ::close(fd);
    buffer[length] = 0;
    return length;
}

// Fields of /proc/PID/stat after the command name: [0] state, [1] parent id, ... [19] start time.
std::optional<QList<QByteArray>> statFields(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    char content[1024];
    const qsizetype length = readProcFile(path, content, sizeof content);
    if (length <= 0)
        return std::nullopt;
    const QByteArray text(content, length);
    // A command name may itself hold spaces and brackets, so the last ')' is the one that ends it.
    // `7 (a) b) S 1 ...` leaves `S 1 ...`, and trimming puts the state at index 0.
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    QList<QByteArray> fields = text.mid(close + 1).trimmed().split(' ');
    // The state is field 3 of the file, so field 22, the start time, sits at index 19 and needs 20
    // entries. Callers index the list without checking its size again.
    if (fields.size() < 20)
        return std::nullopt;
    return fields;
}

// The process id behind a pidfd (/proc/self/fdinfo), or none when the process has ended.
std::optional<pid_t> pidOfPidfd(int pidfd)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fdinfo/%d", pidfd);
    char content[1024];
    const qsizetype length = readProcFile(path, content, sizeof content);
    if (length <= 0)
        return std::nullopt;
    const QList<QByteArray> lines = QByteArray(content, length).split('\n');
    for (const QByteArray& line : lines) {
        if (line.startsWith("Pid:")) {
            bool ok = false;
            const int pid = line.mid(4).trimmed().toInt(&ok);
            // The kernel shows -1 for a process that has ended; only a positive id is taken.
            if (ok && pid > 0)
                return pid_t(pid);
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// The peer's credentials as of connecting (SO_PEERCRED); none without a peer process.
std::optional<ucred> peerCredentials(int fd)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.pid <= 0)
        return std::nullopt;
    return cred;
}

// Signal 0 delivers nothing and only runs the kernel's checks on the target. Any failure counts as
// not alive, including a lack of permission to signal the process.
bool pidfdAlive(int pidfd)
{
    return ::syscall(SYS_pidfd_send_signal, pidfd, 0, nullptr, 0) == 0;
}

} // namespace

namespace UnixSocket {

// Tries to create each level from the root down: /a, then /a/b, then /a/b/c, taking EEXIST as
// success. A plain file also gives EEXIST; as the last part it then fails the folder check, and
// further up the next mkdir() fails and gives `unavailable`.
FolderState preparePrivateFolder(const QString& folder)
{
    const QString absolute = QFileInfo(folder).absoluteFilePath();
    QString current;
    for (const QString& part : absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        current += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(current);
        // Only a folder made here is narrowed: umask may have taken bits 0700 needs.
        if (::mkdir(native.constData(), 0700) == 0)
            ::chmod(native.constData(), 0700);
        else if (errno != EEXIST)
            return FolderState::unavailable;
    }
    // folderIsPrivate() expects the path of something inside the folder, so a dummy name is added
    // for it to strip.
    return folderIsPrivate(absolute + QStringLiteral("/x")) ? FolderState::privateFolder : FolderState::notPrivate;
}

// The order matters: length and folder are checked before anything on disk changes, the probe must
// come before unlink(), and unlink() before bind(), which fails when the file exists.
int listen(const QString& path)
{
    sockaddr_un addr = address(path);
    if (!folderIsPrivate(path))
        throw SocketError(QStringLiteral("Couldn't create ") + path
                          + QStringLiteral(": its folder must exist, belong to you and be private (permissions 0700)"));
    const QByteArray native = QFile::encodeName(path);
    // A socket file someone still answers on belongs to a running program: taking it over would
    // cut that program's clients off. Connecting tells a live one from a stale one at once.
    if (const int probe = openSocket(); probe >= 0) {
        int rc;
        do {
            rc = ::connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        } while (rc != 0 && errno == EINTR);
        ::close(probe);
        if (rc == 0)
            throw SocketError(QStringLiteral("Couldn't create ") + path
                              + QStringLiteral(": another program is already listening there"));
    }
    ::unlink(native.constData());
    const int fd = openSocket();
    // The socket file is made owner-only from the start.
    const mode_t oldMask = ::umask(077);
    // bind() creates the file with 0777 less the mask, here 0700, and the later chmod() brings it
    // to 0600. The mask belongs to the whole process, so it is put back before the result is
    // looked at.
    const int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::umask(oldMask);
    if (bound != 0) {
        ::close(fd);
        throw SocketError(QStringLiteral("Couldn't create ") + path);
    }
    ::chmod(native.constData(), 0600);
    if (::listen(fd, SOMAXCONN) != 0) {
        ::close(fd);
        throw SocketError(QStringLiteral("Couldn't listen"));
    }
    return fd;
}

int connect(const QString& path)
{
    sockaddr_un addr = address(path);
    const int fd = openSocket();
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        ::close(fd);
        throw SocketError(QStringLiteral("Larkspan isn't running, or its connection is turned off"));
    }
    return fd;
}

// Collects chunks up to a line feed and decodes the line as a whole, so a character split between
// two chunks is read correctly. The deadline covers the whole line and is not extended by arriving
// bytes. Whatever follows the line feed in the same chunk is dropped, so this suits one line per
// direction.
std::optional<QString> readLine(int fd, double timeoutSeconds, qsizetype maxBytes)
{
    const auto start = SteadyClock::now();
    // Written as a negation so that NaN, which fails every such comparison, is turned away along
    // with zero and negative values.
    if (!(timeoutSeconds > 0))
        return std::nullopt;
    // The cap keeps the conversion in range: 1e9 seconds are 1e18 nanoseconds, below the 64-bit
    // limit of about 9.2e18.
    const auto deadline = start
                          + std::chrono::duration_cast<SteadyClock::duration>(
                              std::chrono::duration<double>(std::min(timeoutSeconds, 1e9)));
    QByteArray collected;
    char buffer[4096];
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
        if (left <= 0)
            return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        // poll() takes its time as an int of milliseconds, so one wait is held to an hour. An hour
        // of silence returns none even when the deadline lies further ahead.
        const int waited = ::poll(&p, 1, int(std::min<long long>(left, 3600LL * 1000)));
        if (waited < 0 && errno == EINTR)
            continue;
        if (waited <= 0)
            return std::nullopt;
        ssize_t n;
        do {
            n = ::recv(fd, buffer, sizeof buffer, 0);
        } while (n < 0 && errno == EINTR);
        // When the stream ends or fails after some data, the text so far counts as the line, so a
        // peer may close instead of sending a line feed.
        if (n <= 0) {
            if (collected.isEmpty())
                return std::nullopt;
            return utf8Text(collected.constData(), collected.size());
        }
        const qsizetype before = collected.size();
        collected.append(buffer, n);
        const qsizetype newline = collected.indexOf('\n', before);
        if (newline >= 0)
            return utf8Text(collected.constData(), newline);
        // Checked after the search, so a line feed in the latest chunk still counts. The buffer
        // can reach at most maxBytes + 4096 bytes.
        if (collected.size() > maxBytes)
            return std::nullopt;
        if (SteadyClock::now() >= deadline)
            return std::nullopt;
    }
}

// Sends without blocking and waits in poll() only when the socket is full. The deadline is fixed
// at the start, is looked at only when there is no room, and is not extended by progress. False
// can come after part of the line went out, so the connection should then be closed.
bool writeLine(int fd, const QByteArray& utf8, double timeoutSeconds)
{
    QByteArray bytes = utf8;
    bytes.append('\n');
    // A negative timeout or NaN becomes 0: the first send is still tried, and only a full socket
    // then fails.
    const auto deadline = SteadyClock::now()
                          + std::chrono::duration_cast<SteadyClock::duration>(
                              std::chrono::duration<double>(std::max(0.0, std::min(timeoutSeconds, 1e9))));
    qsizetype written = 0;
    while (written < bytes.size()) {
        // MSG_NOSIGNAL: a closed peer gives EPIPE, never the broken-pipe signal.
        const ssize_t n =
            ::send(fd, bytes.constData() + written, size_t(bytes.size() - written), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            written += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The peer is not reading yet: wait for room, but not for ever.
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
            if (left <= 0)
                return false;
            pollfd p{fd, POLLOUT, 0};
            const int waited = ::poll(&p, 1, int(std::min<long long>(left, 3600LL * 1000)));
            if (waited < 0 && errno == EINTR)
                continue;
            if (waited <= 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL)))
                return false;
            continue;
        }
        return false;
    }
    return true;
}

bool writeLine(int fd, const QString& text, double timeoutSeconds)
{
    return writeLine(fd, text.toUtf8(), timeoutSeconds);
}

std::optional<pid_t> peerProcessID(int fd)
{
    auto cred = peerCredentials(fd);
    return cred ? std::optional<pid_t>(cred->pid) : std::nullopt;
}

std::optional<uid_t> peerUserID(int fd)
{
    auto cred = peerCredentials(fd);
    return cred ? std::optional<uid_t>(cred->uid) : std::nullopt;
}

std::optional<PeerProcess> peerProcess(int fd)
{
    auto credentials = peerCredentials(fd);
    if (!credentials)
        return std::nullopt;
    const ucred cred = *credentials;
    PeerProcess peer;
    peer.pid = cred.pid;
    peer.uid = cred.uid;

    int pidfd = -1;
    socklen_t pidfdLen = sizeof pidfd;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERPIDFD, &pidfd, &pidfdLen) == 0 && pidfd >= 0) {
        // The kernel pins the very process that connected: its id and start time are read while
        // the pidfd shows it alive, so the id cannot have been handed to another process.
        auto pid = pidOfPidfd(pidfd);
        auto started = pid ? processStartTime(*pid) : std::nullopt;
        // Must come after processStartTime(): asked earlier, the process could end and its id pass
        // to another one before the read.
        const bool alive = pidfdAlive(pidfd);
        ::close(pidfd);
        if (!pid || !started || !alive || *pid != peer.pid)
            return std::nullopt;
        peer.startTime = *started;
        return peer;
    }
    // Older kernels: the start time must not be later than now, and it is checked again by
    // isSameProcess() after the process has been looked at.
    auto started = processStartTime(peer.pid);
    if (!started)
        return std::nullopt;
    timespec boot{};
    ::clock_gettime(CLOCK_BOOTTIME, &boot);
    const long ticks = ::sysconf(_SC_CLK_TCK);
    // Time since boot in the unit of /proc start times: at 100 ticks a second, 5 s and 250,000,000
    // ns give 500 + 25 = 525. The division rounds down, which the extra tick in the check below
    // allows for.
    const quint64 nowTicks =
        quint64(boot.tv_sec) * quint64(ticks) + quint64(boot.tv_nsec) * quint64(ticks) / 1000000000ULL;
    if (*started > nowTicks + 1)
        return std::nullopt;
    peer.startTime = *started;
    return peer;
}

// Call it after examining the peer by its id: a match then shows that what was read in between
// concerned the same process.
bool isSameProcess(const PeerProcess& peer)
{
    auto started = processStartTime(peer.pid);
    return started && *started == peer.startTime;
}

QString ownProcessPath()
{
    // Initialised once, even with several threads calling; a failed read is kept as the empty path
    // too.
    static const QString path = processPath(::getpid()).value_or(QString());
    return path;
}

std::optional<QString> processPath(pid_t pid)
{
    if (pid <= 0)
        return std::nullopt;
    char buffer[4096];
    std::memset(buffer, 0, sizeof buffer);
    const QByteArray link = QByteArrayLiteral("/proc/") + QByteArray::number(pid) + QByteArrayLiteral("/exe");
    // readlink() adds no closing zero; the cleared buffer and the byte held back provide it for
    // strlen().
    const ssize_t n = ::readlink(link.constData(), buffer, sizeof buffer - 1);
    if (n <= 0)
        return std::nullopt;
    const qsizetype length = qsizetype(std::strlen(buffer));
    if (length == 0)
        return std::nullopt;
    return QString::fromUtf8(buffer, length);
}

std::optional<QString> processName(pid_t pid)
{
    if (pid <= 0)
        return std::nullopt;
    const QByteArray path = QByteArrayLiteral("/proc/") + QByteArray::number(pid) + QByteArrayLiteral("/comm");
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    char buffer[64];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (n <= 0)
        return std::nullopt;
    // The kernel ends the name with a line feed, which trimmed() removes.
    const QString name = QString::fromUtf8(buffer, n).trimmed();
    return name.isEmpty() ? std::nullopt : std::optional<QString>(name);
}

// Judges the text alone, so an empty or relative path is also fileless, and so is an existing file
// really named `tool (deleted)`.
bool isFilelessPath(const QString& path)
{
    return !path.startsWith(u'/') || path.startsWith(QLatin1String("/memfd:"))
           || path.endsWith(QLatin1String(" (deleted)"));
}

std::optional<pid_t> parentProcessID(pid_t pid)
{
    if (pid <= 0)
        return std::nullopt;
    auto fields = statFields(pid);
    if (!fields)
        return std::nullopt;
    bool ok = false;
    const int parent = fields->at(1).toInt(&ok);
    // Parent 0 means there is none and 1 is the init process, so processChain() stops below init.
    if (!ok || parent < 2)
        return std::nullopt;
    return pid_t(parent);
}

std::optional<quint64> processStartTime(pid_t pid)
{
    if (pid <= 0)
        return std::nullopt;
    auto fields = statFields(pid);
    if (!fields)
        return std::nullopt;
    bool ok = false;
    const quint64 started = fields->at(19).toULongLong(&ok);
    if (!ok)
        return std::nullopt;
    return started;
}

QStringList processChain(pid_t pid)
{
    QStringList chain;
    pid_t current = pid;
    // The cap also ends the walk if ids reused meanwhile lead back to a process already seen. An
    // unreadable path stops the chain there; for `pid` itself that gives an empty list.
    while (chain.size() < 12) {
        auto path = processPath(current);
        if (!path)
            break;
        chain.append(*path);
        auto parent = parentProcessID(current);
        if (!parent)
            break;
        current = *parent;
    }
    return chain;
}

} // namespace UnixSocket

// Each way out after connecting closes the descriptor first. A reply with ok == false is returned
// like any other; SocketError means that no readable reply was obtained.
APIResponse APIClient::call(const APIRequest& request) const
{
    const int fd = UnixSocket::connect(socketPath);
    auto line = request.encodedLine();
    if (!line) {
        ::close(fd);
        throw SocketError(QStringLiteral("Couldn't send the request"));
    }
    // Sending gets at least one second: a timeout of 0.2 allows 1.0 to send and 0.2 to wait for
    // the answer. The limits run one after the other, so the default 120 can add up to about 240
    // seconds.
    if (!UnixSocket::writeLine(fd, *line, std::max(timeout, 1.0))) {
        ::close(fd);
        throw SocketError(QStringLiteral("Couldn't send the request"));
    }
    auto reply = UnixSocket::readLine(fd, timeout, maxReplyBytes);
    ::close(fd);
    if (!reply)
        throw SocketError(QStringLiteral("No answer from Larkspan"));
    auto response = APIResponse::decode(*reply);
    if (!response)
        throw SocketError(QStringLiteral("No answer from Larkspan"));
    return *response;
}

} // namespace larkspan
