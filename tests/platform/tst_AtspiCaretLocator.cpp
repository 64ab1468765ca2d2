#include "platform/linux/AtspiCaretLocator.h"

#include "common/TestEnv.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>

namespace larkspan::test {

// A text field as an application's accessibility bridge offers it.
class FakeAccessibleText : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.a11y.atspi.Text")
    Q_PROPERTY(int CaretOffset READ caretOffset)
    Q_PROPERTY(int CharacterCount READ characterCount)

public:
    int caretOffset() const { return caret; }
    int characterCount() const { return count; }
    int caret = 0;
    int count = 0;
    QList<int> asked;

public Q_SLOTS:
    int GetCharacterExtents(int offset, uint coordType, int& y, int& width, int& height)
    {
        asked.append(offset);
        Q_UNUSED(coordType);
        y = 300;
        width = 8;
        height = 17;
        return 40 + 8 * offset;
    }
};

// The registry's end of event registration.
class FakeRegistry : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.a11y.atspi.Registry")

public:
    QStringList events;

public Q_SLOTS:
    void RegisterEvent(const QString& event) { events.append(event); }
};

// A text field as Qt 6.4's own accessibility bridge answers for it: every call on the properties
// interface is read as (interface, property), its second argument taken unchecked, so a call with
// fewer arguments ("GetAll") crashes that program. Here such a call is counted and refused.
class BridgeLikeText : public QDBusVirtualObject {
public:
    int caret = 0;
    int count = 0;
    int malformed = 0;
    QStringList calls;

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QList<QVariant> args = message.arguments();
        calls << message.member();
        if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties")) {
            if (args.size() < 2) {
                ++malformed;
                connection.send(message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("crashed here")));
                return true;
            }
            const QString name = args.at(1).toString();
            const int value = name == QLatin1String("CaretOffset") ? caret : count;
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
            return true;
        }
        if (message.member() == QLatin1String("GetCharacterExtents")) {
            const int offset = args.value(0).toInt();
            connection.send(message.createReply(QVariantList{40 + 8 * offset, 300, 8, 17}));
            return true;
        }
        return false;
    }
};

namespace {

struct ExtentsCase {
    int offset;
    int count;
    QRectF extents;
    std::optional<QRectF> expected;
};

TEST(AtspiCaretLocatorTest, CaretFromExtentsTable)
{
    const ExtentsCase cases[] = {
        {3, 10, QRectF(64, 300, 8, 17), QRectF(64, 300, 0, 17)},    // inside the text: the character's left edge
        {10, 10, QRectF(112, 300, 8, 17), QRectF(120, 300, 0, 17)}, // at the end: the right edge of the one before
        {0, 10, QRectF(0, 0, 0, 0), std::nullopt},                  // nothing known
        {-1, 10, QRectF(1, 1, 1, 1), std::nullopt},
        {5, 5, QRectF(2147483647, 0, 2147483647, 17), QRectF(4294967294.0, 0, 0, 17)}, // no int overflow
    };
    for (const ExtentsCase& c : cases)
        EXPECT_EQ(AtspiCaretLocator::caretFromExtents(c.offset, c.count, c.extents), c.expected) << c.offset;
}

// The session bus of the test session stands in for the accessibility bus: a second connection
// plays the application, and this process registers the registry's name.
class AtspiBusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "no session bus (run under scripts/env-session)";
        app = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
            QDBusConnection::SessionBus, QStringLiteral("fake-app-%1").arg(QCoreApplication::applicationPid())));
        ASSERT_TRUE(app->isConnected());
        ASSERT_TRUE(
            app->registerObject(path, &text, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
        ASSERT_TRUE(app->registerService(QStringLiteral("org.a11y.atspi.Registry")));
        ASSERT_TRUE(app->registerObject(QStringLiteral("/org/a11y/atspi/registry"), &registry,
                                        QDBusConnection::ExportAllSlots));
    }
    void TearDown() override
    {
        if (app) {
            app->unregisterService(QStringLiteral("org.a11y.atspi.Registry"));
            QDBusConnection::disconnectFromBus(app->name());
        }
    }
    void focus(bool gained)
    {
        QDBusMessage signal = QDBusMessage::createSignal(path, QStringLiteral("org.a11y.atspi.Event.Object"),
                                                         QStringLiteral("StateChanged"));
        signal << QStringLiteral("focused") << int(gained ? 1 : 0) << 0 << QVariant::fromValue(QDBusVariant(0));
        app->send(signal);
    }
    std::optional<QRectF> ask(AtspiCaretLocator& locator)
    {
        bool answered = false;
        std::optional<QRectF> result;
        locator.caretBox([&](std::optional<QRectF> box) {
            answered = true;
            result = box;
        });
        EXPECT_TRUE(waitUntil([&] { return answered; }, 5000));
        return result;
    }

    const QString path = QStringLiteral("/org/a11y/atspi/accessible/42");
    FakeAccessibleText text;
    FakeRegistry registry;
    std::unique_ptr<QDBusConnection> app;
};

TEST_F(AtspiBusTest, FollowsFocusAndAsksTheFocusedTextForItsCaret)
{
    AtspiCaretLocator locator(QDBusConnection::sessionBus());
    ASSERT_TRUE(waitUntil([&] { return !registry.events.isEmpty(); }, 5000));
    EXPECT_EQ(registry.events, QStringList{QStringLiteral("object:state-changed:focused")});
    EXPECT_EQ(ask(locator), std::nullopt); // nothing has the focus yet

    focus(true);
    ASSERT_TRUE(waitUntil([&] { return locator.focused().has_value(); }, 5000));
    EXPECT_EQ(locator.focused()->first, app->baseService());
    text.caret = 3;
    text.count = 10;
    EXPECT_EQ(ask(locator), QRectF(64, 300, 0, 17));
    text.caret = 10;
    EXPECT_EQ(ask(locator), QRectF(120, 300, 0, 17));
    EXPECT_EQ(text.asked, (QList<int>{3, 9}));

    focus(false);
    ASSERT_TRUE(waitUntil([&] { return !locator.focused().has_value(); }, 5000));
    EXPECT_EQ(ask(locator), std::nullopt);
}

// A Qt program's field has the focus (this program's own, when its window opens): the caret is
// read property by property, never by a call that crashes the program answering it.
TEST_F(AtspiBusTest, AsksAQtProgramsFieldOnlyInCallsItsBridgeReads)
{
    BridgeLikeText bridge;
    const QString bridgePath = QStringLiteral("/org/a11y/atspi/accessible/43");
    ASSERT_TRUE(app->registerVirtualObject(bridgePath, &bridge, QDBusConnection::SingleNode));
    AtspiCaretLocator locator(QDBusConnection::sessionBus());
    ASSERT_TRUE(waitUntil([&] { return !registry.events.isEmpty(); }, 5000));
    QDBusMessage signal = QDBusMessage::createSignal(bridgePath, QStringLiteral("org.a11y.atspi.Event.Object"),
                                                     QStringLiteral("StateChanged"));
    signal << QStringLiteral("focused") << 1 << 0 << QVariant::fromValue(QDBusVariant(0));
    app->send(signal);
    ASSERT_TRUE(waitUntil([&] { return locator.focused() && locator.focused()->second == bridgePath; }, 5000));
    bridge.caret = 3;
    bridge.count = 10;
    EXPECT_EQ(ask(locator), QRectF(64, 300, 0, 17));
    bridge.caret = 10;
    EXPECT_EQ(ask(locator), QRectF(120, 300, 0, 17));
    EXPECT_EQ(bridge.malformed, 0) << bridge.calls.join(u',').toStdString();
    app->unregisterObject(bridgePath);
}

} // namespace
} // namespace larkspan::test

#include "tst_AtspiCaretLocator.moc"
