/*
 * Reads and replaces whole files, sealed through a Vault when one is given, and does the clean-up
 * around that. A write seals in memory, fills a temporary file in the destination's folder and
 * renames it into place, so a reader meets either the old content or the new. The temporary's name
 * ties two parts together: the stale-file sweep recognises leftovers by the pattern the writer
 * produces, so both must change together. No state is kept between calls; low-level failures
 * travel through errno to the function that logs them.
 */
#include "support/SecureFile.h"

#include "support/Vault.h"
#include "support/Logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace larkspan::SecureFile {

namespace {

bool startsWithMagic(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return Vault::isSealed(file.read(4));
}

bool writeAll(int fd, const char* data, qsizetype size)
{
    while (size > 0) {
        // The kernel may take fewer bytes than asked: of 10 bytes it may accept 4, and the loop
        // then offers the remaining 6.
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            // A signal arrived before anything was written, so the same bytes are offered again.
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

// Writes `bytes` to a new temporary file beside `path` (created 0600 by mkstemp, so the content is
// never readable by others, not even for a moment) and renames it over `path`.
bool writeAtomically(const QByteArray& bytes, const QString& path)
{
    const QFileInfo info(path);
    // The temporary sits in the destination's folder because rename() cannot cross file systems.
    // mkostemp overwrites the six X characters in this buffer, which afterwards holds the real
    // name.
    QByteArray tmpl = QFile::encodeName(info.absolutePath() + QLatin1Char('/') + QLatin1Char('.') + info.fileName()
                                        + QStringLiteral(".tmp-XXXXXX"));
    const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = writeAll(fd, bytes.constData(), bytes.size());
    // The content must reach the disk before the rename does; otherwise a power cut could leave
    // the new name on an incomplete file.
    ok = ok && ::fsync(fd) == 0;
    // close() stands first so that the descriptor is released even after an earlier failure, and
    // its own error counts too.
    ok = (::close(fd) == 0) && ok;
    if (ok)
        ok = ::rename(tmpl.constData(), QFile::encodeName(info.absoluteFilePath()).constData()) == 0;
    if (!ok) {
        // unlink() may change errno, which write() reports after this returns.
        const int error = errno;
        ::unlink(tmpl.constData());
        errno = error;
        return false;
    }
    // The rename lives in the folder: until the folder reaches the disk, a power cut can bring
    // the older file back.
    const int dir = ::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The new file is already in place here, so a failed flush is only logged and the write still
    // counts as done.
    if (dir < 0 || ::fsync(dir) != 0)
        qCWarning(lcFiles) << "could not flush the folder of" << path << "to disk:" << qt_error_string(errno);
    if (dir >= 0)
        ::close(dir);
    return true;
}

// The temporary names writeAtomically() makes: ".<name>.tmp-" and six characters from mkostemp.
bool isTemporaryName(const QByteArray& name)
{
    static constexpr QByteArrayView marker(".tmp-");
    // The shortest match has 13 characters, such as ".a.tmp-Ab3xYz"; there the marker starts at 13
    // - 6 - 5 = 2. This bound also keeps the slice below inside the name.
    if (name.size() < 1 + 1 + marker.size() + 6 || name.front() != '.')
        return false;
    const qsizetype at = name.size() - 6 - marker.size();
    if (QByteArrayView(name).sliced(at, marker.size()) != marker)
        return false;
    for (qsizetype i = name.size() - 6; i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

} // namespace

ReadResult read(const QString& path, const Vault* vault)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {QFileInfo::exists(path) ? ReadOutcome::ReadError : ReadOutcome::Missing, {}};
    // peek() leaves the position at the start, so readAll() below still returns the magic.
    if (!vault && Vault::isSealed(file.peek(4)))
        return {ReadOutcome::SealedWithoutKey, {}};
    QByteArray bytes = file.readAll();
    // readAll() returns whatever it got before an error, so the error state has to be asked for
    // separately.
    if (file.error() != QFileDevice::NoError)
        return {ReadOutcome::ReadError, {}};
    // Vault::open() hands unsealed data back unchanged, so without this test plain content would
    // be reported as Opened.
    if (!Vault::isSealed(bytes))
        return {ReadOutcome::Plain, std::move(bytes)};
    if (!vault)
        return {ReadOutcome::SealedWithoutKey, {}}; // it became sealed after the first look
    std::optional<QByteArray> opened = vault->open(bytes);
    if (!opened)
        return {ReadOutcome::Damaged, {}};
    return {ReadOutcome::Opened, std::move(*opened)};
}

bool write(const QByteArray& data, const QString& path, const Vault* vault)
{
    QByteArray bytes;
    if (!vault) {
        if (startsWithMagic(path)) {
            qCDebug(lcFiles) << "not replacing the sealed file" << path << "with plain content";
            return false; // a sealed file is never replaced by plain content
        }
        bytes = data;
    } else {
        std::optional<QByteArray> sealed = vault->seal(data);
        if (!sealed) {
            qCWarning(lcFiles) << "sealing failed for" << path;
            return false;
        }
        bytes = std::move(*sealed);
    }
    if (!writeAtomically(bytes, path)) {
        // Taken before logging, which may itself change errno.
        const int error = errno;
        qCWarning(lcFiles) << "writing" << path << "failed:" << qt_error_string(error);
        return false;
    }
    ::chmod(QFile::encodeName(path).constData(), 0600); // already 0600; kept for odd file systems
    return true;
}

int removeStaleTemporaries(const QString& folder, const QString& of)
{
    // An empty prefix matches every name, so without `of` the pattern alone decides; "history"
    // gives ".history.tmp-".
    const QByteArray prefix =
        of.isEmpty() ? QByteArray() : QFile::encodeName(QLatin1Char('.') + of + QStringLiteral(".tmp-"));
    const QByteArray native = QFile::encodeName(folder);
    DIR* dir = ::opendir(native.constData());
    if (!dir)
        return 0;
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (!isTemporaryName(name) || !name.startsWith(prefix))
            continue;
        struct stat st { };
        // The entry itself is examined, not what a link points to, so symbolic links and folders
        // are left alone.
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (::unlinkat(::dirfd(dir), entry->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(dir);
    if (removed > 0)
        qCInfo(lcFiles) << "removed" << removed << "temporary files left by an interrupted write in" << folder;
    return removed;
}

void prepareDirectory(const QString& path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // Create each missing folder on the way with 0700 (umask can only narrow it).
    const QStringList parts = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current;
    // mkdir() makes one level at a time, so "/a/b" takes "/a" and then "/a/b". Parents that
    // already exist keep their permissions.
    for (const QString& part : parts) {
        current += QLatin1Char('/') + part;
        ::mkdir(QFile::encodeName(current).constData(), 0700); // "already exists" is fine
    }
    ::chmod(QFile::encodeName(absolute).constData(), 0700);
}

std::optional<QString> setAside(const QString& path, const QString& reason, const QDateTime& now)
{
    const QFileInfo info(path);
    // exists() follows links and is false for a dangling one, which can still be moved aside.
    if (!info.exists() && !info.isSymLink())
        return std::nullopt;
    const QString stamp =
        now.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")).replace(QLatin1Char(':'), QLatin1Char('-'));
    const QString base =
        info.absolutePath() + QLatin1Char('/') + info.fileName() + QLatin1Char('.') + reason + QLatin1Char('-') + stamp;
    const QByteArray source = QFile::encodeName(info.absoluteFilePath());
    // Never replace an earlier set-aside file of the same second: add "-2", "-3", … instead.
    for (int n = 1; n < 1000; ++n) {
        const QString target = n == 1 ? base : base + QLatin1Char('-') + QString::number(n);
        const QByteArray dest = QFile::encodeName(target);
        // The check for an existing target and the move are one step in the kernel, so no file
        // created in between can be overwritten.
        if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, dest.constData(), RENAME_NOREPLACE) == 0)
            return target;
        if (errno == EEXIST)
            continue;
        if (errno == EINVAL || errno == ENOSYS) {
            // A file system without RENAME_NOREPLACE: check, then rename.
            if (QFileInfo::exists(target))
                continue;
            if (::rename(source.constData(), dest.constData()) == 0)
                return target;
        }
        // Any other error would not be cured by another name, so the loop ends with errno still
        // describing it.
        break;
    }
    const int error = errno;
    qCWarning(lcFiles) << "could not set" << path << "aside:" << qt_error_string(error);
    return std::nullopt;
}

} // namespace larkspan::SecureFile
