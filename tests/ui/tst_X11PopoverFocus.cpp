// The popover on the test display, with its window manager: keys typed the moment the window
// manager hands the popover the keyboard land in the search field, whether it does so at once or
// only well after the popover asked for the field (the window manager was busy), on the first
// opening and on later ones, also after the user had moved to another control before closing.
#include "PopoverFixture.h"
#include "common/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QStandardPaths>

#include <csignal>
#include <optional>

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

// The window manager of this test display (the openbox whose DISPLAY is ours), or 0.
pid_t windowManager()
{
    const QByteArray display = QByteArrayLiteral("DISPLAY=") + qgetenv("DISPLAY");
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool number = false;
        const int pid = entry.toInt(&number);
        if (!number)
            continue;
        QFile name(QStringLiteral("/proc/") + entry + QStringLiteral("/comm"));
        if (!name.open(QIODevice::ReadOnly) || name.readAll().trimmed() != "openbox")
            continue;
        QFile environment(QStringLiteral("/proc/") + entry + QStringLiteral("/environ"));
        if (environment.open(QIODevice::ReadOnly) && environment.readAll().split('\0').contains(display))
            return pid_t(pid);
    }
    return 0;
}

// Holds the window manager still (it answers nothing: no window is mapped or activated) while it
// lives, and lets it go on at the end, whatever happened; should this program die meanwhile, a
// detached timer lets it go on a few seconds later, so the session can still end.
class Paused {
public:
    explicit Paused(pid_t pid) : m_pid(pid)
    {
        QProcess::startDetached(QStringLiteral("sh"),
                                {QStringLiteral("-c"), QStringLiteral("sleep 5; kill -CONT %1").arg(m_pid)});
        ::kill(m_pid, SIGSTOP);
    }
    ~Paused() { ::kill(m_pid, SIGCONT); }
    Paused(const Paused&) = delete;
    Paused& operator=(const Paused&) = delete;

private:
    pid_t m_pid;
};

class PopoverFocusTest : public PopoverTest {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb")
            || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            GTEST_SKIP() << "needs the X11 display with its window manager, and xdotool";
        makeStore();
        insertText(QStringLiteral("gamma entry"), 300);
        insertText(QStringLiteral("beta entry"), 200);
        insertText(QStringLiteral("alpha entry"), 100);
        buildPopover();

        // The program in front when the popover opens.
        front.setWindowTitle(QStringLiteral("Front program"));
        front.resize(320, 40);
        front.move(40, 400);
        front.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&front));
    }

    void activateFront()
    {
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(front.winId())});
        ASSERT_TRUE(waitUntil([&] { return front.isActiveWindow(); }, 5000));
    }

    QQuickItem* searchField() const { return host->window()->findChild<QQuickItem*>(QStringLiteral("searchField")); }

    QLineEdit front;
};

TEST_F(PopoverFocusTest, KeysTypedTheMomentTheWindowManagerActivatesThePopoverGoToTheSearchField)
{
    struct Case {
        const char* name;
        // The window manager is busy while the popover opens: it maps and activates the popover
        // only well after the popover asked for its search field.
        bool late;
        // The user had put the focus on another control of the popover before it was closed.
        bool choseAnother;
        const char* typed;
    };
    const Case cases[] = {
        {"activated at once, first opening", false, false, "beta"},
        {"activated late", true, false, "alpha"},
        {"activated at once, opened again", false, false, "gamma"},
        {"activated late after another control had the focus", true, true, "entry"},
        {"activated late, opened again", true, false, "alp"},
    };
    const pid_t manager = windowManager();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.late && manager == 0) {
            ADD_FAILURE() << "the display's window manager was not found";
            continue;
        }
        if (c.choseAnother && controller.isShown()) {
            // Tab away from the search field, as a user moving to another control.
            xdotool({QStringLiteral("key"), QStringLiteral("Tab")});
            ASSERT_TRUE(waitUntil([&] { return !searchField()->hasActiveFocus(); }, 5000));
            EXPECT_FALSE(view->searchFocused());
        }
        if (controller.isShown()) {
            controller.close();
            ASSERT_TRUE(waitUntil([&] { return !host->window()->isVisible(); }, 5000));
        }
        view->query()->clearQuery();
        activateFront();

        {
            std::optional<Paused> busy;
            if (c.late)
                busy.emplace(manager);
            controller.toggle(false);
            ASSERT_NE(host->window(), nullptr) << "Popover.qml did not build";
            // Everything the popover does on opening has run by now.
            QTest::qWait(c.late ? 400 : 0);
            if (c.late) {
                // It asked for the search field; the keyboard has not come yet.
                EXPECT_FALSE(host->window()->isActive()) << "the window manager was not held still";
                ASSERT_NE(searchField(), nullptr);
                EXPECT_TRUE(searchField()->hasFocus());
            }
        }
        const quint64 popover = host->window()->winId();
        ASSERT_TRUE(waitUntil([&] { return activeWindow() == popover; }, 10000)) << "the popover got no focus";

        // At once, before anything else has run.
        xdotool(
            {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), QString::fromLatin1(c.typed)});
        EXPECT_TRUE(waitUntil([&] { return view->query()->query() == QLatin1String(c.typed); }, 5000))
            << "the search field has \"" << view->query()->query().toStdString() << "\"";
        QQuickItem* field = searchField();
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->property("text").toString(), QString::fromLatin1(c.typed));
        EXPECT_TRUE(field->hasActiveFocus());
        EXPECT_EQ(front.text().toStdString(), "");
        front.clear();
    }
    expectEveryIconDrawn();
}

} // namespace
} // namespace larkspan::test
