// The popover on the test display, with its window manager: keys typed the moment the window
// manager hands the popover the keyboard land in the search field, whether it does so at once or
// only after another window held the focus a while longer, on the first opening and on later ones.
#include "IconCheck.h"
#include "common/TestEnv.h"
#include "connector/ProposalQueue.h"
#include "fakes/FakeAppActivation.h"
#include "fakes/FakeStatusItem.h"
#include "pasting/PasteStack.h"
#include "pasting/SafePasteEvents.h"
#include "privacy/LockManager.h"
#include "store/StoreFixture.h"
#include "ui/PopoverHost.h"
#include "ui/WindowManager.h"
#include "window/ContentLeaves.h"
#include "window/ContentView.h"
#include "window/PopoverController.h"
#include "window/RowClock.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTest>

namespace larkspan::test {
namespace {

QString xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

quint64 activeWindow()
{
    return xdotool({QStringLiteral("getactivewindow")}).toULongLong();
}

class PopoverFocusTest : public StoreTest {
protected:
    PopoverFocusTest() : lock(settings, clock, nullptr), rowClock(clock), controller(lock, &apps, tray, clock)
    {
        settings.setHasSeenWelcome(true);
        tray.setVisible(true);
    }

    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb")
            || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            GTEST_SKIP() << "needs the X11 display with its window manager, and xdotool";
        makeStore();
        insertText(QStringLiteral("gamma entry"), 300);
        insertText(QStringLiteral("beta entry"), 200);
        insertText(QStringLiteral("alpha entry"), 100);
        ContentView::Services services(*store, settings, pasteStack, lock);
        services.clock = &clock;
        services.rowClock = &rowClock;
        services.proposals = &proposals;
        services.safePasteEvents = &safePaste;
        view = std::make_unique<ContentView>(
            services, [](const ClipItem&) { return std::optional<bool>(false); }, [](const ClipItem&) {});
        ContentLeaves::Services leafServices;
        leafServices.savePanel = [](const QString&, const QString&) { return std::optional<QString>(); };
        leaves = std::make_unique<ContentLeaves>(*view, std::move(leafServices));
        PopoverHost::Anchors anchors;
        anchors.trayIcon = [] { return QRect(700, 0, 24, 24); };
        anchors.pointer = [] { return QPoint(400, 300); };
        host = std::make_unique<PopoverHost>(windows, controller,
                                             QVariantMap{{QStringLiteral("content"), QVariant::fromValue(view.get())},
                                                         {QStringLiteral("leaves"), QVariant::fromValue(leaves.get())}},
                                             anchors);
        controller.setWindow(host.get());
        windows.setStore(store.get());

        // The program in front when the popover opens.
        front.setWindowTitle(QStringLiteral("Front program"));
        front.resize(320, 40);
        front.move(40, 400);
        front.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&front));
    }

    ~PopoverFocusTest() override
    {
        host.reset();
        leaves.reset();
        view.reset();
    }

    void activateFront()
    {
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(front.winId())});
        ASSERT_TRUE(waitUntil([&] { return front.isActiveWindow(); }, 5000));
    }

    QQuickItem* searchField() const
    {
        return host->window()->findChild<QQuickItem*>(QStringLiteral("searchField"));
    }

    LockManager lock;
    PasteStack pasteStack;
    ProposalQueue proposals;
    SafePasteEvents safePaste;
    RowClock rowClock;
    FakeAppActivation apps;
    FakeStatusItem tray;
    PopoverController controller;
    WindowManager windows;
    std::unique_ptr<ContentView> view;
    std::unique_ptr<ContentLeaves> leaves;
    std::unique_ptr<PopoverHost> host;
    QLineEdit front;
};

TEST_F(PopoverFocusTest, KeysTypedTheMomentTheWindowManagerActivatesThePopoverGoToTheSearchField)
{
    struct Case {
        const char* name;
        // The front program keeps the keyboard until the window manager gets round to the popover.
        bool late;
        const char* typed;
    };
    const Case cases[] = {
        {"activated at once, first opening", false, "beta"},
        {"activated at once, opened again", false, "gamma"},
        {"activated late", true, "alpha"},
        {"activated late, opened again", true, "entry"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (controller.isShown()) {
            controller.close();
            ASSERT_TRUE(waitUntil([&] { return !host->window()->isVisible(); }, 5000));
        }
        view->clearQuery();
        activateFront();

        controller.toggle(false);
        ASSERT_NE(host->window(), nullptr) << "Popover.qml did not build";
        const quint64 popover = host->window()->winId();
        if (c.late) {
            // The front program takes the keyboard back before the popover had it; the window
            // manager hands it over later.
            xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(front.winId())});
            ASSERT_TRUE(waitUntil([&] { return front.isActiveWindow(); }, 5000));
            EXPECT_TRUE(host->window()->isVisible());
            xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(popover)});
        }
        ASSERT_TRUE(waitUntil([&] { return activeWindow() == popover; }, 10000)) << "the popover got no focus";

        // At once, before anything else has run.
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), QString::fromLatin1(c.typed)});
        EXPECT_TRUE(waitUntil([&] { return view->query() == QLatin1String(c.typed); }, 5000))
            << "the search field has \"" << view->query().toStdString() << "\"";
        QQuickItem* field = searchField();
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->property("text").toString(), QString::fromLatin1(c.typed));
        EXPECT_TRUE(field->hasActiveFocus());
        EXPECT_TRUE(front.text().isEmpty()) << front.text().toStdString();
        front.clear();
    }
    expectEveryIconDrawn();
}

} // namespace
} // namespace larkspan::test
