/*
 * Carries each request to the application under a tool name, together with the token saved for
 * that name. When no token is saved, or the application answers that registration is needed, the
 * user is asked for approval and the new token is written to disk before the request goes out.
 * Tokens are replaced by renaming a finished file, so a failed save leaves the previous one in
 * place.
 */
#include "cli/Requests.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace larkspan::cli {

namespace TokenFiles {

namespace {

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Takes the error number as a parameter so that callers can save it before cleanup calls overwrite
// errno.
[[noreturn]] void fileError(const QString& what, const QString& path, int error)
{
    throw CLIError(what + QStringLiteral(" ") + path + QStringLiteral(": ") + systemReason(error));
}

// Creates `folder` and its missing parents with permissions 0700; existing folders stay as they are.
void makeFolders(const QString& folder)
{
    const QString clean = QDir::cleanPath(folder);
    QStringList missing;
    QString current = clean;
    // Walks up to the nearest existing folder, collecting the missing ones outermost first. For
    // "/a/b/c" with only "/a" present the list is "/a/b", "/a/b/c", the order mkdir needs.
    while (!current.isEmpty() && !QFileInfo(current).exists()) {
        missing.prepend(current);
        const QString parent = QFileInfo(current).path();
        if (parent == current)
            break;
        current = parent;
    }
    for (const QString& path : missing) {
        // EEXIST is accepted because another process may have created the folder since the check.
        // It is also reported for a plain file, which is why the final path is examined below.
        if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST)
            fileError(QStringLiteral("Couldn't create the folder"), path, errno);
    }
    struct stat st;
    if (::stat(QFile::encodeName(clean).constData(), &st) != 0)
        fileError(QStringLiteral("Couldn't create the folder"), clean, errno);
    if (!S_ISDIR(st.st_mode))
        fileError(QStringLiteral("Couldn't create the folder"), clean, ENOTDIR);
}

} // namespace

// An unreadable file or invalid UTF-8 counts as no token and so leads to a new registration. An
// empty file gives an empty string instead, which is still sent as a token.
std::optional<QString> savedToken(const QString& name)
{
    QFile file(APIPaths::tokenPath(name));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text.trimmed();
}

void saveToken(const QString& token, const QString& name)
{
    const QString fileName = APIPaths::tokenFileName(name);
    // The cleaned name never holds a slash; refuse anything that could still leave the folder.
    if (fileName.contains(QLatin1Char('/')) || fileName == QLatin1String(".") || fileName == QLatin1String(".."))
        throw CLIError(QStringLiteral("The name “") + name + QStringLiteral("” can't be used for a token file."));
    const QString folder = APIPaths::directory() + QStringLiteral("/clients");
    const QString path = folder + QLatin1Char('/') + fileName;
    makeFolders(folder);

    // A private temporary file beside the target, then renamed over it: readers see the old token
    // or the new one, never a partial or readable-by-others file.
    QByteArray tempPath = QFile::encodeName(folder + QStringLiteral("/.") + fileName + QStringLiteral(".XXXXXX"));
    const int fd = ::mkostemp(tempPath.data(), O_CLOEXEC); // created with permissions 0600
    if (fd < 0)
        fileError(QStringLiteral("Couldn't save the token in"), path, errno);
    ::fchmod(fd, 0600);
    const QByteArray bytes = token.toUtf8();
    qsizetype written = 0;
    int error = 0;
    // A write may store only part of the data, so the loop continues from what was written. An
    // interrupted call is repeated, and a result of 0 is treated as an input/output error so that
    // the loop cannot spin.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            break;
        }
        written += n;
    }
    // Data is flushed to disk before the rename, so that the final name does not come to point at
    // unwritten contents after a crash. Each later step keeps the first error instead of replacing
    // it.
    if (!error && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && !error)
        error = errno;
    if (!error && ::rename(tempPath.constData(), QFile::encodeName(path).constData()) != 0)
        error = errno;
    if (error) {
        ::unlink(tempPath.constData());
        fileError(QStringLiteral("Couldn't save the token in"), path, error);
    }
}

} // namespace TokenFiles

APIResponse Requests::call(const QString& method, const JSONValue::Object& params, const std::optional<QString>& token,
                           const QString& name)
{
    const APIRequest request(m_nextID, method, params, token, name);
    // Raises the number when the function is left, also by an exception, so a failed request's
    // number is not used again. A first send without a token uses 1 for the registration and 2 for
    // the request itself.
    struct CountUp {
        qint64& id;
        ~CountUp() { ++id; }
    } countUp{m_nextID};
    return m_client.call(request);
}

// Waits for the user's decision and saves the token before returning it. An answer without a
// string token, even a successful one, is reported as an error.
QString Requests::registerClient(const QString& name)
{
    // Nobody to wait for when nothing listens: the connection's own failure says so instead.
    ::close(UnixSocket::connect(m_client.socketPath));
    m_console.writeError(
        (QStringLiteral("Waiting for you to approve “") + name + QStringLiteral("” in Larkspan…\n")).toUtf8());
    const APIResponse answer = call(QStringLiteral("register"),
                                    JSONValue::Object{{QStringLiteral("name"), JSONValue(name)}}, std::nullopt, name);
    const JSONValue* token = answer.ok && answer.result ? answer.result->find(QStringLiteral("token")) : nullptr;
    if (token && token->stringPtr()) {
        TokenFiles::saveToken(*token->stringPtr(), name);
        return *token->stringPtr();
    }
    throw CLIError(answer.error.value_or(QStringLiteral("Not approved.")));
}

JSONValue Requests::send(const QString& method, const JSONValue::Object& params, const QString& name)
{
    std::optional<QString> token = TokenFiles::savedToken(name);
    if (!token)
        token = registerClient(name);
    APIResponse answer = call(method, params, token, name);
    // Registration is repeated at most once here. If the second answer is also a refusal, it falls
    // through to the error below rather than prompting the user again and again.
    if (!answer.ok && answer.code == QStringLiteral("needs_registration")) {
        token = registerClient(name);
        answer = call(method, params, token, name);
    }
    if (answer.ok && answer.result)
        return *answer.result;
    throw CLIError(answer.error.value_or(QStringLiteral("Larkspan refused the request.")));
}

} // namespace larkspan::cli
