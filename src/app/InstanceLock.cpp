/*
 * Holds an exclusive flock on a file for the object's lifetime, so one holder at a time owns a
 * path. The kernel drops the lock when the process ends, even by a crash, so a leftover file
 * blocks nobody.
 */
#include "app/InstanceLock.h"

#include "support/SecureFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace larkspan {

InstanceLock::InstanceLock(const QString& path)
{
    SecureFile::prepareDirectory(QFileInfo(path).absolutePath()); // missing folders are made 0700
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Read before close(), which may overwrite errno. EWOULDBLOCK alone means another holder.
        m_heldElsewhere = errno == EWOULDBLOCK;
        ::close(fd);
        return;
    }
    m_fd = fd;
}

InstanceLock::~InstanceLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QString InstanceLock::path(const QString& fallbackFolder, bool demo)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // A runtime folder that is named but missing counts as unset.
    const QString folder = !runtime.isEmpty() && QDir(runtime).exists() ? runtime : fallbackFolder;
    return folder + (demo ? QStringLiteral("/larkspan-demo.lock") : QStringLiteral("/larkspan.lock"));
}

} // namespace larkspan
