/*
 * Keeps each secret in a file of its own, named after the account, inside one folder. Both lookup
 * and store check the account name first, since it becomes part of a path, and report every
 * outcome as a Result with a status and a message. Storing only creates: a key that exists stays
 * as it is, and lookup reads it back whole or fails.
 */
#include "platform/linux/FileKeyStore.h"

#include "support/SecureFile.h"

#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace larkspan {

namespace {

// The account must be a plain file name: "../x" would lead out of the folder, and "." or ".."
// names a directory.
bool validAccount(const QString& account)
{
    return !account.isEmpty() && !account.contains(QLatin1Char('/')) && account != QLatin1String(".")
           && account != QLatin1String("..");
}

QString errnoText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

} // namespace

FileKeyStore::FileKeyStore(QString folder) : m_folder(folder.isEmpty() ? defaultFolder() : std::move(folder)) { }

QString FileKeyStore::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Larkspan");
}

QString FileKeyStore::name() const
{
    return QStringLiteral("key file");
}

QString FileKeyStore::pathFor(const QString& account) const
{
    return m_folder + QLatin1Char('/') + account;
}

// The first parameter is ignored, so the same account under two of its values reads the same file.
KeyStore::Result FileKeyStore::lookup(const QString&, const QString& account)
{
    if (!validAccount(account))
        return {Status::Failed, {}, QStringLiteral("invalid account name")};
    const QByteArray path = QFile::encodeName(pathFor(account));
    // O_NOFOLLOW makes a symbolic link under the key's name fail to open instead of being read
    // through.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        // Saved at once, because later calls may change errno.
        const int err = errno;
        // Only a missing file, or a missing folder, counts as NotFound; a key that exists but
        // cannot be opened is Failed, so the caller can tell the two apart.
        if (err == ENOENT)
            return {Status::NotFound, {}, QString()};
        return {Status::Failed, {}, QStringLiteral("%1: %2").arg(pathFor(account), errnoText(err))};
    }
    struct stat st { };
    // Checked on the open descriptor, so the result holds for the very file that is read. The size
    // limit also bounds the buffer allocated below.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 4096) {
        ::close(fd);
        return {Status::Failed, {}, QStringLiteral("%1 is not a key file").arg(pathFor(account))};
    }
    // Any group or other bit triggers this: mode 0644 gives 044 and is reset, while 0600 gives 0.
    if (st.st_mode & 077)
        ::fchmod(fd, 0600); // keep the key the owner's alone
    QByteArray secret(qsizetype(st.st_size), Qt::Uninitialized);
    qsizetype got = 0;
    // read may return fewer bytes than asked, so it goes on until the buffer is full. An
    // interrupted call is repeated; an error or an early end of file leaves got short, which is
    // reported as a failure below.
    while (got < secret.size()) {
        const ssize_t n = ::read(fd, secret.data() + got, size_t(secret.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    ::close(fd);
    if (got != secret.size())
        return {Status::Failed, {}, QStringLiteral("%1 could not be read").arg(pathFor(account))};
    return {Status::Found, secret, QString()};
}

KeyStore::Result FileKeyStore::store(const QString&, const QString& account, const QString&, const QByteArray& secret)
{
    if (!validAccount(account))
        return {Status::Failed, {}, QStringLiteral("invalid account name")};
    SecureFile::prepareDirectory(m_folder);
    const QString target = pathFor(account);
    // Written under a temporary name (0600 from the start), then linked to its name: link() never
    // replaces an existing file, so a key once stored cannot be overwritten.
    QByteArray tmpl = QFile::encodeName(target + QStringLiteral(".tmp-XXXXXX"));
    // Replaces the X's in tmpl with the name it chose, which link and unlink then use. The file
    // lies in the target's folder because a hard link cannot cross file systems.
    const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0)
        return {Status::Failed, {}, QStringLiteral("%1: %2").arg(m_folder, errnoText(errno))};
    bool ok = ::write(fd, secret.constData(), size_t(secret.size())) == ssize_t(secret.size());
    // The call stands before "&& ok" so that it runs even after a failed write; likewise close
    // below, which would otherwise leak the descriptor. Syncing before the link keeps the final
    // name from appearing ahead of its data.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    int err = ok ? 0 : errno;
    // Once linked, the data has two names, and removing the temporary one leaves the target in
    // place. After a failure the same removal clears up.
    if (ok && ::link(tmpl.constData(), QFile::encodeName(target).constData()) != 0) {
        ok = false;
        err = errno;
    }
    ::unlink(tmpl.constData());
    if (!ok) {
        // When two callers store the same account at once, one link succeeds and the other ends
        // here.
        if (err == EEXIST)
            return {Status::Failed, {}, QStringLiteral("a key file already exists")};
        return {Status::Failed, {}, QStringLiteral("%1: %2").arg(target, errnoText(err))};
    }
    return {Status::Stored, {}, QString()};
}

} // namespace larkspan
