#pragma once

#include "api/Wire.h"
#include "base/Error.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <sys/types.h>

namespace larkspan {

// The error of the socket layer and the client; its description is the sentence shown to the user.
class SocketError : public Error {
public:
    using Error::Error;
    QString description() const { return errorDescription(); }
};

// Blocking functions over Unix-domain stream sockets and process information. Descriptors are
// owned by the caller; a function that raises has already closed the descriptor it opened.
namespace UnixSocket {

// Longest socket path accepted, in UTF-8 bytes.
constexpr int kMaxPathBytes = 103;

// Opens the listening socket at `path`. The socket's folder must exist, belong to this user and
// be private (no group or other permissions); a stale file at the path is replaced, but a socket
// another process still listens on is never removed (SocketError); the socket file is created with
// permissions 0600; the backlog is the system's largest (SOMAXCONN).
int listen(const QString& path);

enum class FolderState { privateFolder, notPrivate, unavailable };
// Readies `folder` to hold a socket: a missing folder, and its missing parents, are created
// owner-only (0700); a folder that was already there is never changed. `notPrivate` when the
// folder is not this user's own or others may use it; `unavailable` when it cannot be created.
FolderState preparePrivateFolder(const QString& folder);

// Connects to the socket at `path`.
int connect(const QString& path);

// The text of UTF-8 bytes; none when they are not UTF-8.
std::optional<QString> utf8Text(const char* data, qsizetype size);

// One line (without its line feed) within `timeoutSeconds`; none on time-out, end of stream
// without data, more than `maxBytes` bytes without a line feed, or text that is not UTF-8.
std::optional<QString> readLine(int fd, double timeoutSeconds, qsizetype maxBytes);
// Writes `text` and one line feed; true when every byte went out. Never raises SIGPIPE; gives up
// (false) when the peer takes no bytes for `timeoutSeconds`.
bool writeLine(int fd, const QString& text, double timeoutSeconds = 30.0);
bool writeLine(int fd, const QByteArray& utf8, double timeoutSeconds = 30.0);

// The peer's process id (SO_PEERCRED), or none.
std::optional<pid_t> peerProcessID(int fd);
// The peer's user id (SO_PEERCRED), or none.
std::optional<uid_t> peerUserID(int fd);

// The peer of a connection, pinned down so that a reused process id is not mistaken for it.
struct PeerProcess {
    pid_t pid = 0;
    uid_t uid = 0;
    // Clock ticks after boot at which the process started (/proc/PID/stat field 22).
    quint64 startTime = 0;
    bool operator==(const PeerProcess&) const = default;
};
// The peer taken through a pidfd where the kernel offers one (SO_PEERPIDFD), else through
// SO_PEERCRED with the process start time; none when the peer is gone or its id was reused.
std::optional<PeerProcess> peerProcess(int fd);
// True while the process that `peer` names is still the same one (same id and start time).
bool isSameProcess(const PeerProcess& peer);

// The executable path of a process (/proc/PID/exe), or none.
std::optional<QString> processPath(pid_t pid);
// This program's own executable path, read once; empty when it cannot be read.
QString ownProcessPath();
// The parent's process id (/proc/PID/stat); none on failure or for ids below 2.
std::optional<pid_t> parentProcessID(pid_t pid);
// The start time of a process in clock ticks after boot, or none.
std::optional<quint64> processStartTime(pid_t pid);
// The process's command name (/proc/PID/comm, at most 15 bytes), or none.
std::optional<QString> processName(pid_t pid);
// True for an executable path that names no file a user could find: a program run from memory
// ("/memfd:…") or from a file deleted since, as /proc/PID/exe shows them.
bool isFilelessPath(const QString& path);
// Executable paths of the process and its ancestors, nearest first; at most 12.
QStringList processChain(pid_t pid);

} // namespace UnixSocket

// Sends one request to the application's socket and returns its reply.
struct APIClient {
    static constexpr double defaultTimeout = 120.0;
    // Longest reply line accepted.
    static constexpr qsizetype maxReplyBytes = 1000000;

    QString socketPath;
    double timeout = defaultTimeout;

    APIClient(QString socketPath, double timeout = defaultTimeout) : socketPath(std::move(socketPath)), timeout(timeout)
    { }

    // Raises SocketError.
    APIResponse call(const APIRequest& request) const;
};

} // namespace larkspan
