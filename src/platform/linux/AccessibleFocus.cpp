/*
 * Follows keyboard focus over the accessibility bus and works out whether the focused control is a
 * password field on screen. start() finds the bus and connectBus() subscribes to focus signals;
 * each control that gains focus is then asked for its role, and a password field for its state as
 * well. The answers arrive later through the event loop, so m_focusGeneration ties each to the
 * focus change that asked for it. windowChanged() also moves that number on, which drops answers
 * about the old window's control.
 */
#include "platform/linux/AccessibleFocus.h"

#include "platform/linux/Logging.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QPointer>

namespace larkspan {

namespace {
const QString busName = QStringLiteral("larkspan-accessibility");
const QString eventInterface = QStringLiteral("org.a11y.atspi.Event.Object");
} // namespace

AccessibleFocus::AccessibleFocus() = default;

AccessibleFocus::~AccessibleFocus()
{
    stop();
}

void AccessibleFocus::start()
{
    if (m_running)
        return;
    m_running = true;
    // stop() keeps the connection, so a restart needs no address: connectBus() ignores the empty
    // one and only subscribes and registers again.
    if (m_bus) {
        connectBus({});
        return;
    }
    // The accessibility bus has an address of its own, given on the session bus.
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                       QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    // The watcher is a child of this object, which is also the lambda's context, so the lambda
    // cannot run once the object is destroyed.
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        const QDBusPendingReply<QString> reply = *finished;
        if (reply.isError() || reply.value().isEmpty()) {
            qCInfo(lcDBus) << "no accessibility bus; password fields are told by their window only";
            return;
        }
        // stop() may have been called while the address was on its way.
        if (m_running)
            connectBus(reply.value());
    });
}

void AccessibleFocus::connectBus(const QString& address)
{
    if (!m_bus) {
        m_bus = QDBusConnection::connectToBus(address, busName);
        if (!m_bus->isConnected()) {
            qCInfo(lcDBus) << "cannot connect to the accessibility bus:" << m_bus->lastError().message();
            m_bus.reset();
            // Qt keeps named connections in a table of its own, so resetting m_bus alone would
            // leave the failed one there under this name.
            QDBusConnection::disconnectFromBus(busName);
            return;
        }
    }
    // An empty service and path match any sender, since the focused control can belong to any
    // application.
    m_bus->connect(QString(), QString(), eventInterface, QStringLiteral("StateChanged"), this,
                   SLOT(stateChanged(QDBusMessage)));
    // Applications send focus events only while someone listens for them.
    QDBusMessage registration = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/registry"),
        QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("RegisterEvent"));
    registration << QStringLiteral("object:state-changed:focused");
    auto* registered = new QDBusPendingCallWatcher(m_bus->asyncCall(registration, 2000), this);
    connect(registered, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        // An answer that arrives after stop() must not turn this true again.
        m_registered = m_running && !finished->isError();
        if (finished->isError())
            qCInfo(lcDBus) << "the accessibility registry did not take the focus events:"
                           << finished->error().message();
    });
}

void AccessibleFocus::stop()
{
    if (!m_running)
        return;
    m_running = false;
    m_registered = false;
    m_password = false;
    m_field.clear();
    if (m_bus)
        m_bus->disconnect(QString(), QString(), eventInterface, QStringLiteral("StateChanged"), this,
                          SLOT(stateChanged(QDBusMessage)));
}

void AccessibleFocus::windowChanged()
{
    ++m_focusGeneration;
    m_password = false;
    m_field.clear();
}

void AccessibleFocus::stateChanged(const QDBusMessage& message)
{
    const QList<QVariant> arguments = message.arguments();
    // The arguments are the state's name and 1 for gained or 0 for lost. Losses are ignored, so
    // m_field keeps the last control until another gains focus, the window changes or stop() runs.
    if (arguments.size() < 2 || arguments[0].toString() != QLatin1String("focused") || arguments[1].toInt() != 1)
        return;
    const quint64 generation = ++m_focusGeneration;
    // Until the answers are in, the new control counts as no password field; focusRead() marks the
    // moment when passwordFocused() can be relied on.
    m_password = false;
    const QString service = message.service();
    const QString path = message.path();
    m_field = service + u' ' + path;
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.a11y.atspi.Accessible"),
                                                       QStringLiteral("GetRole"));
    auto* watcher = new QDBusPendingCallWatcher(m_bus->asyncCall(call, 500), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, generation, service, path](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                const QDBusPendingReply<uint> reply = *finished;
                // A newer focus change has its own calls running, so this answer ends without a
                // signal.
                if (generation != m_focusGeneration)
                    return;
                if (!reply.isError() && reply.value() == passwordTextRole)
                    askShowing(generation, service, path);
                else
                    Q_EMIT focusRead();
            });
}

void AccessibleFocus::askShowing(quint64 generation, const QString& service, const QString& path)
{
    // A program may put the focus on a password field it does not show (one made hidden, for
    // later): the user types elsewhere then, and only a field on the screen counts.
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.a11y.atspi.Accessible"),
                                                       QStringLiteral("GetState"));
    auto* watcher = new QDBusPendingCallWatcher(m_bus->asyncCall(call, 500), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, generation](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        const QDBusPendingReply<QList<uint>> reply = *finished;
        if (generation != m_focusGeneration)
            return;
        // Without a clear answer the field counts as one typed in: nothing typed there is kept.
        const QList<uint> states = reply.isError() ? QList<uint>() : reply.value();
        // The states come as 32-bit words, and bit 25 of the first (0x02000000) means showing: a
        // first word of 0x02000100 gives true, 0x00000100 gives false. An error or an empty list
        // gives true.
        m_password = states.isEmpty() || (states.first() & (1u << showingState)) != 0;
        if (m_password)
            Q_EMIT passwordFieldFocused();
        // Sent last, after m_password is set and passwordFieldFocused() has gone out, and also
        // when the field is not showing.
        Q_EMIT focusRead();
    });
}

} // namespace larkspan
