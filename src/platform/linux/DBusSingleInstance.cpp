#include "platform/linux/DBusSingleInstance.h"

#include "platform/linux/DBusLimits.h"
#include "platform/linux/Logging.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <QVariantMap>

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace larkspan {

DBusApplicationAdaptor::DBusApplicationAdaptor(DBusSingleInstance* owner) : QDBusAbstractAdaptor(owner), m_owner(owner)
{ }

void DBusApplicationAdaptor::Activate(const QVariantMap&)
{
    m_owner->activate();
}

void DBusApplicationAdaptor::Open(const QStringList&, const QVariantMap&)
{
    m_owner->activate();
}

void DBusApplicationAdaptor::ActivateAction(const QString&, const QVariantList&, const QVariantMap&) { }

namespace {

// libdbus's own signal on a connection that ended.
const QString kLocalPath = QStringLiteral("/org/freedesktop/DBus/Local");
const QString kLocalInterface = QStringLiteral("org.freedesktop.DBus.Local");
const QString kDaemon = QStringLiteral("org.freedesktop.DBus");
const QString kDaemonPath = QStringLiteral("/org/freedesktop/DBus");
// RequestName's answers that make the caller the owner (the D-Bus specification).
constexpr uint kPrimaryOwner = 1;
constexpr uint kAlreadyOwner = 4;
// What /proc/PID/exe names once the file the process runs was removed or replaced.
const QString kDeleted = QStringLiteral(" (deleted)");

QByteArray exeLink(qint64 pid)
{
    return QByteArrayLiteral("/proc/") + QByteArray::number(pid) + QByteArrayLiteral("/exe");
}

// The file a process runs, as the kernel names it (empty when it cannot be read).
QString executableOf(qint64 pid)
{
    if (pid <= 0)
        return {};
    char buffer[PATH_MAX + 16];
    const ssize_t length = ::readlink(exeLink(pid).constData(), buffer, sizeof buffer);
    return length > 0 ? QFile::decodeName(QByteArray(buffer, length)) : QString();
}

} // namespace

DBusNameLink::DBusNameLink(QDBusConnection bus, const QString& serviceName, bool made)
    : m_bus(std::move(bus)), m_unique(m_bus.baseService()), m_made(made)
{
    m_age.start();
    m_bus.connect(QString(), kLocalPath, kLocalInterface, QStringLiteral("Disconnected"), this, SLOT(disconnected()));
    // Only the name's own changes. Asked for before the name is: the bus handles a connection's
    // messages in order, so no change of the name's owner after that request goes unseen.
    m_bus.connect(kDaemon, kDaemonPath, kDaemon, QStringLiteral("NameOwnerChanged"), {serviceName}, QString(), this,
                  SLOT(nameOwnerChanged(QString, QString, QString)));
}

void DBusNameLink::disconnected()
{
    Q_EMIT ended();
}

void DBusNameLink::nameOwnerChanged(const QString&, const QString&, const QString& newOwner)
{
    Q_EMIT ownerChanged(newOwner);
}

QString DBusSingleInstance::Holder::description() const
{
    if (pid > 0 && !executable.isEmpty())
        return QStringLiteral("%1 (process %2)").arg(executable).arg(pid);
    if (pid > 0)
        return QStringLiteral("process %1, whose program could not be read").arg(pid);
    return QStringLiteral("the bus connection %1").arg(connection);
}

QDBusConnection DBusSingleInstance::nameConnection()
{
    static int made = 0;
    return QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("larkspan-name-%1").arg(++made));
}

DBusSingleInstance::DBusSingleInstance(QDBusConnection bus, QString serviceName, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)), m_serviceName(std::move(serviceName))
{
    if (QCoreApplication::instance())
        m_programs.append(QCoreApplication::applicationFilePath());
    new DBusApplicationAdaptor(this);
}

DBusSingleInstance::~DBusSingleInstance()
{
    // The holder lets go first: the name passes to the stand-in, which lets go next.
    std::stable_partition(m_links.begin(), m_links.end(),
                          [this](const std::unique_ptr<Link>& link) { return link->uniqueName() == m_owner; });
    for (const std::unique_ptr<Link>& link : m_links) {
        QDBusConnection bus = link->bus();
        link->disconnect(this);
        bus.unregisterObject(QString::fromLatin1(objectPath));
        if (bus.isConnected())
            bus.unregisterService(m_serviceName);
        if (link->made())
            QDBusConnection::disconnectFromBus(bus.name());
    }
}

void DBusSingleInstance::setLarkspanPrograms(QStringList paths)
{
    m_programs = std::move(paths);
}

DBusSingleInstance::Link* DBusSingleInstance::adopt(const QDBusConnection& bus, bool made)
{
    // The name's limits before anything can be sent to it, the objects before the name.
    DBusLimits::apply(bus);
    QDBusConnection placed = bus;
    if (!placed.registerObject(QString::fromLatin1(objectPath), this, QDBusConnection::ExportAdaptors))
        qCWarning(lcDBus) << "the application object could not be registered";
    m_links.push_back(std::make_unique<Link>(bus, m_serviceName, made));
    Link* link = m_links.back().get();
    connect(link, &Link::ended, this, [this, link] { linkEnded(link); });
    // Every link hears each change, each in its own stream: one of them tells, so that a stream
    // that lags behind another never plays an older owner back.
    connect(link, &Link::ownerChanged, this, [this, link](const QString& owner) {
        if (link == watchingLink())
            ownerChanged(owner);
    });
    return link;
}

DBusSingleInstance::Link* DBusSingleInstance::linkOf(const QString& uniqueName) const
{
    if (uniqueName.isEmpty())
        return nullptr;
    for (const std::unique_ptr<Link>& link : m_links) {
        if (link->uniqueName() == uniqueName)
            return link.get();
    }
    return nullptr;
}

DBusSingleInstance::Link* DBusSingleInstance::holdingLink() const
{
    return linkOf(m_holding);
}

DBusSingleInstance::Claim DBusSingleInstance::claim()
{
    if (m_claimed)
        return Claim::first;
    if (!m_bus.isConnected() || !m_bus.interface()) {
        qCWarning(lcDBus) << "no session bus: a second start cannot be told apart";
        return Claim::first;
    }
    Link* link = adopt(m_bus, false);
    // Asked for with queueing: while another process holds the name, this one waits for it.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = m_bus.interface()->registerService(
        m_serviceName, QDBusConnectionInterface::QueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid()) {
        qCWarning(lcDBus) << "the application's bus name could not be asked for:" << reply.error().message();
        m_bus.unregisterObject(QString::fromLatin1(objectPath));
        m_links.clear();
        return Claim::first;
    }
    if (reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        const QDBusReply<QString> owner = m_bus.interface()->serviceOwner(m_serviceName);
        const QString holder = owner.isValid() ? owner.value() : QString();
        if (!linkOf(holder) && !holder.isEmpty()) {
            const std::optional<Holder> other = identifyNow(holder);
            if (other && runsLarkspan(*other)) {
                // Another start of this program: it shows its window, this one ends.
                m_bus.unregisterService(m_serviceName);
                m_bus.unregisterObject(QString::fromLatin1(objectPath));
                m_links.clear();
                return activateOn(holder) ? Claim::handedOver : Claim::noAnswer;
            }
            // Another program took the name first: this start is the one instance all the same,
            // and gets the name once that program lets go of it.
            m_claimed = true;
            m_owner = holder;
            setHolder(other);
            ensureStandIn();
            return Claim::first;
        }
    }
    m_claimed = true;
    ownerChanged(link->uniqueName());
    return Claim::first;
}

void DBusSingleInstance::keepWith(std::function<QDBusConnection()> connect)
{
    m_connect = std::move(connect);
    if (m_claimed)
        ensureStandIn();
}

void DBusSingleInstance::ensureStandIn()
{
    // Two connections wait for the name or hold it: the holder, and the stand-in right behind it.
    const auto live = std::count_if(m_links.begin(), m_links.end(),
                                    [](const std::unique_ptr<Link>& link) { return link->isConnected(); });
    if (live < 2 && m_connect && !m_adding)
        addLink();
}

void DBusSingleInstance::retryLater()
{
    m_retryMs = m_retryMs ? std::min(2 * m_retryMs, kLastRetryMs) : kFirstRetryMs;
    qCWarning(lcDBus) << "a connection for the application's name is made again in" << m_retryMs << "ms";
    m_adding = true;
    QTimer::singleShot(m_retryMs, this, [this] {
        m_adding = false;
        ensureStandIn();
    });
}

void DBusSingleInstance::addLink()
{
    QDBusConnection bus = m_connect();
    if (!bus.isConnected() || !bus.interface()) {
        QDBusConnection::disconnectFromBus(bus.name());
        qCWarning(lcDBus) << "no session bus to wait for the application's name on";
        retryLater();
        return;
    }
    Link* link = adopt(bus, true);
    Q_EMIT connectionAdded(bus);
    request(link);
}

void DBusSingleInstance::request(Link* link)
{
    QDBusConnection bus = link->bus();
    // With queueing and without replacement: the name passes to it when the connections ahead let go.
    const QDBusPendingCall call = bus.interface()->asyncCall(QStringLiteral("RequestName"), m_serviceName, uint(0));
    auto* watcher = new QDBusPendingCallWatcher(call, link);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, link](QDBusPendingCallWatcher* answered) {
        answered->deleteLater();
        const QDBusPendingReply<uint> reply = *answered;
        if (reply.isError()) {
            qCWarning(lcDBus) << "a connection could not wait for the application's name:" << reply.error().message();
            return;
        }
        m_retryMs = 0;
        if (reply.value() == kPrimaryOwner || reply.value() == kAlreadyOwner)
            ownerChanged(link->uniqueName());
    });
}

DBusSingleInstance::Link* DBusSingleInstance::watchingLink() const
{
    for (const std::unique_ptr<Link>& link : m_links) {
        if (link->isConnected())
            return link.get();
    }
    return nullptr;
}

void DBusSingleInstance::resync()
{
    // Another link tells of the owner's changes from now on: the owner is asked of the bus once, so
    // that a change the ended one did not tell is not missed.
    Link* link = watchingLink();
    if (!link)
        return;
    QDBusConnection bus = link->bus();
    const QDBusPendingCall call = bus.interface()->asyncCall(QStringLiteral("GetNameOwner"), m_serviceName);
    auto* watcher = new QDBusPendingCallWatcher(call, link);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* answered) {
        answered->deleteLater();
        const QDBusPendingReply<QString> owner = *answered;
        // (An error: nobody holds the name.)
        ownerChanged(owner.isError() ? QString() : owner.value());
    });
}

void DBusSingleInstance::ownerChanged(const QString& owner)
{
    // Told by the watching link, by a request's answer or by a look at the bus: handled once.
    if (owner == m_owner)
        return;
    m_owner = owner;
    if (Link* link = linkOf(owner)) {
        setHolder(std::nullopt);
        // (One that ended a moment ago passes the name on at once: to the next one.)
        if (m_holding != owner && link->isConnected()) {
            m_holding = owner;
            Q_EMIT holdingConnectionChanged(link->bus());
        }
        ensureStandIn();
        return;
    }
    if (owner.isEmpty()) {
        // Nobody holds the name (this process had no connection waiting for it): it is claimed
        // back at once.
        qCWarning(lcDBus) << "the application's name was free; claiming it again";
        for (const std::unique_ptr<Link>& link : m_links) {
            if (link->isConnected())
                request(link.get());
        }
        ensureStandIn();
        return;
    }
    identify(owner);
}

void DBusSingleInstance::linkEnded(Link* link)
{
    const auto found = std::find_if(m_links.begin(), m_links.end(),
                                    [link](const std::unique_ptr<Link>& kept) { return kept.get() == link; });
    if (found == m_links.end())
        return;
    qCWarning(lcDBus) << "a connection of the application's name ended" << link->uniqueName();
    if (link->uniqueName() == m_holding)
        m_holding.clear(); // the stand-in holds the name now: the bus tells it
    const bool young = link->made() && link->age() < kFirstRetryMs;
    if (link->made())
        QDBusConnection::disconnectFromBus(link->bus().name());
    link->disconnect(this);
    found->release()->deleteLater(); // it is telling of its end now
    m_links.erase(found);
    // It may have been the one that told of the owner's changes.
    resync();
    // One that ends as soon as it is made is not made again at once, over and over.
    if (young && !m_adding)
        retryLater();
    else
        ensureStandIn();
}

void DBusSingleInstance::identify(const QString& owner)
{
    // Another process holds the name: which, asked of the bus without waiting for it.
    const auto live = std::find_if(m_links.begin(), m_links.end(),
                                   [](const std::unique_ptr<Link>& link) { return link->isConnected(); });
    if (live == m_links.end())
        return;
    QDBusConnection bus = (*live)->bus();
    const QDBusPendingCall call = bus.interface()->asyncCall(QStringLiteral("GetConnectionUnixProcessID"), owner);
    auto* watcher = new QDBusPendingCallWatcher(call, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, owner](QDBusPendingCallWatcher* answered) {
        answered->deleteLater();
        if (owner != m_owner)
            return; // the name changed hands again meanwhile
        const QDBusPendingReply<uint> pid = *answered;
        Holder holder;
        holder.connection = owner;
        holder.pid = pid.isError() ? 0 : qint64(pid.value());
        holder.executable = executableOf(holder.pid);
        setHolder(holder);
    });
}

std::optional<DBusSingleInstance::Holder> DBusSingleInstance::identifyNow(const QString& owner) const
{
    if (owner.isEmpty())
        return std::nullopt;
    Holder holder;
    holder.connection = owner;
    const QDBusReply<uint> pid = m_bus.interface()->servicePid(owner);
    holder.pid = pid.isValid() ? qint64(pid.value()) : 0;
    holder.executable = executableOf(holder.pid);
    return holder;
}

void DBusSingleInstance::setHolder(std::optional<Holder> holder)
{
    if (holder == m_holder)
        return;
    m_holder = std::move(holder);
    if (m_holder)
        qCWarning(lcDBus) << "another program holds the application's name:" << m_holder->description();
    Q_EMIT holderChanged();
}

bool DBusSingleInstance::runsLarkspan(const Holder& holder) const
{
    if (holder.pid <= 0)
        return false;
    struct stat running { };
    const bool readable = ::stat(exeLink(holder.pid).constData(), &running) == 0;
    for (const QString& program : m_programs) {
        if (program.isEmpty())
            continue;
        struct stat file { };
        if (readable && ::stat(QFile::encodeName(program).constData(), &file) == 0 && file.st_dev == running.st_dev
            && file.st_ino == running.st_ino)
            return true;
        // A Larkspan still running from a file an update replaced names that file's path.
        if (holder.executable.endsWith(kDeleted)
            && holder.executable.chopped(kDeleted.size()) == QFileInfo(program).absoluteFilePath())
            return true;
    }
    return false;
}

bool DBusSingleInstance::activateOn(const QString& uniqueName)
{
    // Asked of the connection that was found to run Larkspan, not of whoever holds the name by now.
    QDBusMessage call =
        QDBusMessage::createMethodCall(uniqueName, QString::fromLatin1(objectPath),
                                       QStringLiteral("org.freedesktop.Application"), QStringLiteral("Activate"));
    call << QVariantMap();
    return m_bus.call(call, QDBus::Block, callTimeoutMs).type() == QDBusMessage::ReplyMessage;
}

DBusSingleInstance::Claim DBusSingleInstance::ask()
{
    if (!m_bus.isConnected() || !m_bus.interface())
        return Claim::noAnswer;
    const QDBusReply<QString> owner = m_bus.interface()->serviceOwner(m_serviceName);
    if (!owner.isValid() || owner.value().isEmpty())
        return Claim::noAnswer;
    const std::optional<Holder> holder = identifyNow(owner.value());
    if (!holder || !runsLarkspan(*holder)) {
        setHolder(holder);
        return Claim::heldByAnother;
    }
    return activateOn(owner.value()) ? Claim::handedOver : Claim::noAnswer;
}

QDBusConnection DBusSingleInstance::connection() const
{
    if (Link* link = holdingLink())
        return link->bus();
    for (const std::unique_ptr<Link>& link : m_links) {
        if (link->isConnected())
            return link->bus();
    }
    return m_bus;
}

QList<QDBusConnection> DBusSingleInstance::connections() const
{
    QList<QDBusConnection> buses;
    for (const std::unique_ptr<Link>& link : m_links) {
        if (link->isConnected())
            buses.append(link->bus());
    }
    return buses;
}

void DBusSingleInstance::activate()
{
    Q_EMIT activated();
}

} // namespace larkspan
