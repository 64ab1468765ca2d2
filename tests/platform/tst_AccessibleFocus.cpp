// The key watch's view of the focused control through the accessibility bus of the test session: a
// password field counts only while it shows. A program that puts the focus on a hidden password
// field (one it made for later) must not make the watch take the user's window for one.
#include "common/TestEnv.h"
#include "platform/linux/AccessibleFocus.h"

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QSignalSpy>

using namespace larkspan;
using namespace larkspan::test;

namespace {

constexpr uint passwordRole = 40; // ATSPI_ROLE_PASSWORD_TEXT
constexpr uint textRole = 61;     // ATSPI_ROLE_TEXT
constexpr uint showing = 1u << 25;
constexpr uint focused = 1u << 12;

// A program's controls on the accessibility bus, each at its path with a role and a first state
// word; it answers what the watch asks of them.
class FakeControls : public QDBusVirtualObject {
public:
    struct Control {
        uint role;
        uint states;
    };
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const auto found = controls.constFind(message.path());
        if (found == controls.constEnd())
            return false;
        if (message.member() == QLatin1String("GetRole")) {
            connection.send(message.createReply(QVariant::fromValue(found->role)));
            return true;
        }
        if (message.member() == QLatin1String("GetState")) {
            QDBusArgument words;
            words.beginArray(QMetaType::fromType<uint>());
            words << found->states << uint(0);
            words.endArray();
            connection.send(message.createReply(QVariant::fromValue(words)));
            return true;
        }
        return false;
    }
    QHash<QString, Control> controls;
};

QString accessibilityBusAddress()
{
    const QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                       QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 10000);
    return reply.type() == QDBusMessage::ReplyMessage ? reply.arguments().value(0).toString() : QString();
}

} // namespace

TEST(AccessibleFocusTest, APasswordFieldCountsOnlyWhileItShows)
{
    const QString address = accessibilityBusAddress();
    if (address.isEmpty())
        GTEST_SKIP() << "needs the test session's accessibility bus";
    QDBusConnection program = QDBusConnection::connectToBus(address, QStringLiteral("fake-program"));
    ASSERT_TRUE(program.isConnected());
    FakeControls controls;
    const QString root = QStringLiteral("/org/a11y/atspi/accessible");
    controls.controls = {
        {root + QStringLiteral("/1"), {passwordRole, showing | focused}},
        {root + QStringLiteral("/2"), {passwordRole, focused}}, // hidden
        {root + QStringLiteral("/3"), {textRole, showing | focused}},
    };
    ASSERT_TRUE(program.registerVirtualObject(root, &controls, QDBusConnection::SubPath));

    AccessibleFocus focus;
    QSignalSpy read(&focus, &AccessibleFocus::focusRead);
    focus.start();
    const auto takeFocus = [&](int control) {
        QDBusMessage event =
            QDBusMessage::createSignal(root + QStringLiteral("/%1").arg(control),
                                       QStringLiteral("org.a11y.atspi.Event.Object"), QStringLiteral("StateChanged"));
        event << QStringLiteral("focused") << 1 << 0 << QVariant::fromValue(QDBusVariant(0));
        program.send(event);
    };
    // Once the watch listens, the shown password field counts: told again now and then until the
    // watch has heard it.
    QElapsedTimer sinceTold;
    ASSERT_TRUE(waitUntil(
        [&] {
            if (read.isEmpty() && (!sinceTold.isValid() || sinceTold.elapsed() > 200)) {
                takeFocus(1);
                sinceTold.start();
            }
            return !read.isEmpty() && focus.passwordFocused();
        },
        20000));

    const struct {
        const char* name;
        int control;
        bool password;
    } cases[] = {
        {"a hidden password field", 2, false},
        {"a shown text field", 3, false},
        {"a shown password field", 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        read.clear();
        takeFocus(c.control);
        ASSERT_TRUE(read.wait(5000));
        EXPECT_EQ(focus.passwordFocused(), c.password);
    }
    focus.stop();
    program.unregisterObject(root, QDBusConnection::UnregisterTree);
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-program"));
}
