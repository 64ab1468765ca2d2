/*
 * Runs a dbus-daemon as a child process and hands out connections to it. The constructor reads the
 * bus address from the daemon's output; if a start fails the address stays empty, which
 * isRunning() reports. The destructor closes the connections before it ends the daemon.
 */
#include "PrivateBus.h"

#include <QStandardPaths>

namespace larkspan::test {

PrivateBus::PrivateBus()
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty())
        return;
    m_daemon = std::make_unique<QProcess>();
    m_daemon->setProcessChannelMode(QProcess::SeparateChannels);
    // Without forking, the daemon stays the process that QProcess can terminate.
    m_daemon->start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                             QStringLiteral("--print-address=1")});
    if (!m_daemon->waitForStarted(5000))
        return;
    // The address is the first line the daemon prints.
    QByteArray line;
    // Output may arrive in pieces; the 5 seconds apply to each wait, not to the whole loop.
    while (!line.contains('\n') && m_daemon->waitForReadyRead(5000))
        line += m_daemon->readAllStandardOutput();
    m_address = QString::fromUtf8(line.left(line.indexOf('\n'))).trimmed();
}

PrivateBus::~PrivateBus()
{
    for (const QString& name : std::as_const(m_names))
        QDBusConnection::disconnectFromBus(name);
    if (m_daemon && m_daemon->state() != QProcess::NotRunning) {
        m_daemon->terminate();
        if (!m_daemon->waitForFinished(3000))
            m_daemon->kill();
        m_daemon->waitForFinished(3000);
    }
}

QDBusConnection PrivateBus::connect(const QString& name) const
{
    m_names.append(name);
    return QDBusConnection::connectToBus(m_address, name);
}

} // namespace larkspan::test
