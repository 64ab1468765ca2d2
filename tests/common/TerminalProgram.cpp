/*
 * Lets a test drive real programs of an X desktop: a terminal emulator whose input is recorded,
 * and xclip as owner or reader of a selection. The terminal's reader reports to the test only
 * through files in a temporary folder: `ready` appears once input is raw, then `received` grows. A
 * test waits for window() before it sends anything, then compares with waitForBytes(). Selection
 * reads all go through one helper that runs xclip.
 */
#include "common/TerminalProgram.h"

#include "common/TestEnv.h"

#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <cstdio>

namespace larkspan::test {

// `command` must not be empty. The script's path becomes the last argument, so {"xterm", "-e"}
// runs `xterm -e <folder>/reader.sh`. A terminal that fails to start is not reported here: `ready`
// never appears and window() returns 0.
TerminalProgram::TerminalProgram(const QStringList& command)
{
    // The reader: raw input without echo, a mark once it is so, then every byte appended to a file.
    const QString script = m_dir.filePath(QStringLiteral("reader.sh"));
    QFile file(script);
    if (file.open(QIODevice::WriteOnly)) {
        // When stty fails the script ends before it makes `ready`, so that file proves raw mode.
        file.write("#!/bin/sh\nstty raw -echo || exit 1\n: > '" + m_dir.filePath(QStringLiteral("ready")).toUtf8()
                   + "'\nexec cat >> '" + m_dir.filePath(QStringLiteral("received")).toUtf8() + "'\n");
        // Closing writes out the buffered text before the terminal runs the script.
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // LC_ALL outranks LANG and the single LC_ variables, so the caller's locale cannot change the
    // terminal's encoding.
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.start(command.first(), command.mid(1) << script);
    m_process.waitForStarted();
}

TerminalProgram::~TerminalProgram()
{
    // The process must be gone before m_dir removes the folder it writes to.
    m_process.kill();
    m_process.waitForFinished();
}

bool TerminalProgram::installed(const QStringList& command)
{
    return !command.isEmpty() && !QStandardPaths::findExecutable(command.first()).isEmpty();
}

bool TerminalProgram::isReading() const
{
    return QFile::exists(m_dir.filePath(QStringLiteral("ready")));
}

quint64 TerminalProgram::window(int timeoutMs) const
{
    quint64 found = 0;
    waitUntil(
        [&] {
            QProcess search;
            search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                     QStringLiteral("--pid"), QString::number(pid())});
            search.waitForFinished(10000);
            // xdotool prints one window id per line and the first is taken; no output gives an
            // empty first line, which converts to 0.
            found = search.readAllStandardOutput().split('\n').first().trimmed().toULongLong();
            return found != 0 && isReading();
        },
        timeoutMs);
    return isReading() ? found : 0;
}

QByteArray TerminalProgram::received() const
{
    QFile file(m_dir.filePath(QStringLiteral("received")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool TerminalProgram::waitForBytes(const QByteArray& expected, int timeoutMs) const
{
    // Done as soon as what came differs from the start of what is expected: more cannot mend it.
    waitUntil(
        [&] {
            // With "abc" expected, "ab" keeps waiting, while "ax" and "abcd" end the wait at once
            // and fail the comparison below. An empty `expected` does not wait at all.
            const QByteArray got = received();
            return got.size() >= expected.size() || !expected.startsWith(got);
        },
        timeoutMs);
    return received() == expected;
}

namespace {

// Runs xclip with `arguments`, the event loop turning meanwhile; its output, nullopt when it failed.
std::optional<QByteArray> xclip(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xclip"), arguments);
    // A blocking wait would stall the event loop, and an xclip asking this very program for its
    // selection would get no answer.
    if (!waitUntil([&] { return process.state() == QProcess::NotRunning; }, 10000)) {
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

} // namespace

OtherSelection::OtherSelection(const QString& text)
{
    // In the foreground (-quiet): it serves until another program takes the selection, then ends.
    m_process.start(QStringLiteral("xclip"), {QStringLiteral("-quiet"), QStringLiteral("-selection"),
                                              QStringLiteral("primary"), QStringLiteral("-i")});
    if (!m_process.waitForStarted())
        return;
    m_process.write(text.toUtf8());
    // xclip reads its input to the end before it takes the selection, so the channel has to be
    // closed.
    m_process.closeWriteChannel();
    m_held = waitUntil([&] { return primaryText() == text; }, 10000);
}

OtherSelection::~OtherSelection()
{
    // This reaches xclip because -quiet keeps it from moving to the background as another process.
    m_process.kill();
    m_process.waitForFinished();
}

std::optional<QString> primaryText()
{
    const std::optional<QByteArray> out =
        xclip({QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("primary")});
    if (!out)
        return std::nullopt;
    return QString::fromUtf8(*out);
}

std::optional<QByteArray> selectionData(const QString& selection, const QString& type)
{
    return xclip({QStringLiteral("-o"), QStringLiteral("-selection"), selection, QStringLiteral("-t"), type});
}

std::optional<QStringList> selectionTargets(const QString& selection)
{
    const std::optional<QByteArray> out = selectionData(selection, QStringLiteral("TARGETS"));
    if (!out)
        return std::nullopt;
    // The final newline would otherwise add an empty type.
    return QString::fromUtf8(*out).split(u'\n', Qt::SkipEmptyParts);
}

std::string visible(const QByteArray& bytes)
{
    std::string out;
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        // The backslash is escaped too, so an ESC byte (\x1b) differs from those four characters
        // as text (\x5cx1b).
        if (value >= 0x20 && value < 0x7f && value != '\\') {
            out += byte;
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", value);
            out += escaped;
        }
    }
    return out;
}

} // namespace larkspan::test
