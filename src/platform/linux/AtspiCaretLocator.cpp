#include "platform/linux/AtspiCaretLocator.h"

#include "platform/linux/Logging.h"

#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QPointer>

#include <memory>

namespace larkspan {

namespace {

const QString kRegistryService = QStringLiteral("org.a11y.atspi.Registry");
const QString kRegistryPath = QStringLiteral("/org/a11y/atspi/registry");
const QString kRegistryInterface = QStringLiteral("org.a11y.atspi.Registry");
const QString kEventInterface = QStringLiteral("org.a11y.atspi.Event.Object");
const QString kTextInterface = QStringLiteral("org.a11y.atspi.Text");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
constexpr uint kScreenCoordinates = 0;
// A request the application never answers is abandoned by the bus after this long; the caller has
// long moved on by then.
constexpr int kCallTimeoutMs = 500;

using Done = std::function<void(std::optional<QRectF>)>;

} // namespace

AtspiCaretLocator::AtspiCaretLocator(QObject* parent) : QObject(parent)
{
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected())
        return;
    const QDBusMessage ask =
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                       QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    auto* watcher = new QDBusPendingCallWatcher(session.asyncCall(ask, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QString> reply = *w;
        if (reply.isError()) {
            qCInfo(lcDBus) << "no accessibility bus:" << reply.error().message();
            return;
        }
        const QDBusConnection bus =
            QDBusConnection::connectToBus(reply.value(), QStringLiteral("larkspan-accessibility"));
        if (!bus.isConnected()) {
            qCInfo(lcDBus) << "the accessibility bus refused the connection:" << bus.lastError().message();
            return;
        }
        follow(bus);
    });
}

AtspiCaretLocator::AtspiCaretLocator(const QDBusConnection& accessibilityBus, QObject* parent) : QObject(parent)
{
    if (accessibilityBus.isConnected())
        follow(accessibilityBus);
}

void AtspiCaretLocator::follow(const QDBusConnection& bus)
{
    m_bus = bus;
    // Applications send focus events only while somebody listens for them.
    QDBusMessage registration = QDBusMessage::createMethodCall(kRegistryService, kRegistryPath, kRegistryInterface,
                                                               QStringLiteral("RegisterEvent"));
    registration << QStringLiteral("object:state-changed:focused");
    m_bus->asyncCall(registration, 5000);
    m_bus->connect(QString(), QString(), kEventInterface, QStringLiteral("StateChanged"), this,
                   SLOT(stateChanged(QDBusMessage)));
}

void AtspiCaretLocator::stateChanged(const QDBusMessage& message)
{
    const QList<QVariant> args = message.arguments();
    if (args.size() < 2 || args.at(0).toString() != QLatin1String("focused"))
        return;
    const std::pair<QString, QString> object{message.service(), message.path()};
    if (args.at(1).toInt() == 1)
        m_focus = object;
    else if (m_focus == object)
        m_focus.reset();
    else
        return;
    Q_EMIT focusChanged();
}

std::optional<QRectF> AtspiCaretLocator::caretFromExtents(int caretOffset, int characterCount, const QRectF& extents)
{
    if (caretOffset < 0 || characterCount < 0)
        return std::nullopt;
    // x, y, width, height as the Text interface gives them; a zero-size box means "unknown".
    if (extents.width() <= 0 && extents.height() <= 0)
        return std::nullopt;
    if (caretOffset >= characterCount)
        return QRectF(extents.x() + std::max(extents.width(), 0.0), extents.y(), 0, extents.height());
    return QRectF(extents.x(), extents.y(), 0, extents.height());
}

void AtspiCaretLocator::caretBox(Done done)
{
    if (!m_bus || !m_focus) {
        done(std::nullopt);
        return;
    }
    // Named copies, not a structured binding: the reply's lambda captures them.
    const QString service = m_focus->first;
    const QString path = m_focus->second;
    // Two single property reads, never "GetAll": Qt 6.4's bridge reads a property call's second
    // argument unchecked, so a GetAll (one argument) crashes every program built with it, this one
    // included when its own field has the focus.
    struct Answers {
        std::optional<int> offset, count;
        int pending = 2;
        bool failed = false;
    };
    auto answers = std::make_shared<Answers>();
    QPointer<AtspiCaretLocator> self(this);
    auto finish = [self, service, path, done, answers] {
        if (--answers->pending > 0)
            return;
        if (!self || answers->failed || !answers->offset || !answers->count) {
            done(std::nullopt);
            return;
        }
        const int offset = *answers->offset;
        const int count = *answers->count;
        if (offset < 0 || (offset >= count && count <= 0)) {
            done(std::nullopt);
            return;
        }
        self->extents(service, path, offset, count, done);
    };
    for (const bool isOffset : {true, false}) {
        QDBusMessage ask = QDBusMessage::createMethodCall(service, path, kProperties, QStringLiteral("Get"));
        ask << kTextInterface << (isOffset ? QStringLiteral("CaretOffset") : QStringLiteral("CharacterCount"));
        auto* watcher = new QDBusPendingCallWatcher(m_bus->asyncCall(ask, kCallTimeoutMs), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [isOffset, answers, finish](QDBusPendingCallWatcher* w) {
                    w->deleteLater();
                    const QDBusPendingReply<QDBusVariant> reply = *w;
                    bool ok = false;
                    const int value = reply.isError() ? 0 : reply.value().variant().toInt(&ok);
                    if (!ok)
                        answers->failed = true;
                    else
                        (isOffset ? answers->offset : answers->count) = value;
                    finish();
                });
    }
}

void AtspiCaretLocator::extents(const QString& service, const QString& path, int offset, int count, Done done)
{
    // At the end of the text there is no character at the caret: the one before it stands in.
    const int character = offset >= count ? count - 1 : offset;
    QDBusMessage ask =
        QDBusMessage::createMethodCall(service, path, kTextInterface, QStringLiteral("GetCharacterExtents"));
    ask << character << kScreenCoordinates;
    auto* watcher = new QDBusPendingCallWatcher(m_bus->asyncCall(ask, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [offset, count, done](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<int, int, int, int> reply = *w;
        if (reply.isError()) {
            done(std::nullopt);
            return;
        }
        // Kept in floating point: the application's numbers may be anything, and a sum of two
        // ints could overflow.
        const QRectF box(reply.argumentAt<0>(), reply.argumentAt<1>(), reply.argumentAt<2>(), reply.argumentAt<3>());
        done(caretFromExtents(offset, count, box));
    });
}

} // namespace larkspan
