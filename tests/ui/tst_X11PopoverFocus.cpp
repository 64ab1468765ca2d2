// The popover on the test display, with its window manager: keys typed the moment the window
// manager hands the popover the keyboard land in the search field, whether it does so at once or
// only well after the popover asked for the field (the window manager was busy), on the first
// opening and on later ones, also after the user had moved to another control before closing.
#include "PopoverFixture.h"
#include "common/TestEnv.h"
#include "platform/linux/WidgetPopupMenus.h"

#include <QAccessible>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QStandardPaths>
#include <QStyleHints>

#include <csignal>
#include <limits>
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

    // Opens the popover by its hot key and lets it settle with the keyboard: its window, or 0 when
    // it did not build or got no focus (reported as a failure).
    quint64 openWithTheKeyboard()
    {
        controller.toggle(false);
        if (!host->window()) {
            ADD_FAILURE() << "Popover.qml did not build";
            return 0;
        }
        const quint64 popover = host->window()->winId();
        if (!waitUntil([&] { return activeWindow() == popover; }, 10000)) {
            ADD_FAILURE() << "the popover got no focus";
            return 0;
        }
        QTest::qWait(300);
        return popover;
    }

    // Letters typed at once land in the search field, which has the keyboard; the field is
    // emptied again.
    void expectTypedKeysInTheSearchField()
    {
        view->query()->clearQuery();
        QTest::qWait(100);
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("en")});
        EXPECT_TRUE(waitUntil([&] { return view->query()->query() == QLatin1String("en"); }, 5000))
            << "the search field has \"" << view->query()->query().toStdString() << "\"";
        ASSERT_NE(searchField(), nullptr);
        EXPECT_TRUE(searchField()->hasActiveFocus());
        view->query()->clearQuery();
        QTest::qWait(200);
    }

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

// Every title of a menu, its submenus' after a ">".
QStringList menuTitles(const QMenu* menu)
{
    QStringList out;
    for (const QAction* action : menu->actions()) {
        if (action->isSeparator())
            out << QStringLiteral("—");
        else
            out << action->text();
        if (action->menu())
            for (const QString& title : menuTitles(action->menu()))
                out << QStringLiteral("> ") + title;
    }
    return out;
}

TEST_F(PopoverFocusTest, RowMenusOpenTheSameEveryTimeAndKeysReachTheSearchFieldAfterEscape)
{
    WidgetPopupMenus menus;
    desktop.menus = &menus;
    const quint64 popover = openWithTheKeyboard();
    ASSERT_NE(popover, 0u);

    QList<QStringList> seen;
    // A right click on each row in turn, then the selected row's menu by Shift+F10.
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        if (round < 3) {
            const QList<QQuickItem*> titles = itemsNamed(host->window()->contentItem(), QStringLiteral("title"));
            ASSERT_EQ(titles.size(), 3);
            // xdotool counts the screen's own pixels.
            const QPoint at =
                (titles[round]->mapToGlobal(QPointF(8, 6)) * host->window()->devicePixelRatio()).toPoint();
            xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                     QStringLiteral("click"), QStringLiteral("3")});
        } else {
            xdotool({QStringLiteral("key"), QStringLiteral("shift+F10")});
        }
        ASSERT_TRUE(waitUntil([&] { return menus.isOpen(); }, 5000)) << "no menu opened";
        QTest::qWait(200);
        seen << menuTitles(menus.openMenu());
        // The popover stays open under its menu.
        EXPECT_TRUE(host->window()->isVisible());

        xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        ASSERT_TRUE(waitUntil([&] { return !menus.isOpen(); }, 5000)) << "Escape did not close the menu";
        EXPECT_TRUE(host->window()->isVisible()) << "closing the menu closed the popover";

        // A key typed at once reaches the search field.
        ASSERT_NO_FATAL_FAILURE(expectTypedKeysInTheSearchField());
    }
    ASSERT_EQ(seen.size(), 4);
    EXPECT_EQ(seen[0], seen[2]);
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[0], seen[3]);
    EXPECT_EQ(seen[0].value(0), QStringLiteral("Preview and edit"));
    for (const char* title : {"Pin to top", "Collection", "> New collection…", "Delete after…", "> 1 hour", "Delete"})
        EXPECT_TRUE(seen[0].contains(QString::fromUtf8(title))) << title << " in " << seen[0].join(u'|').toStdString();
    desktop.menus = nullptr;
}

// The connection on which the test listens as a screen reader does.
const QString screenReader = QStringLiteral("screen-reader");

// The popover while an assistive technology listens to the accessibility registry's events, as a
// screen reader does: Qt then hands each key to the registry and gives it to the window only once
// the registry has answered, while shortcuts act at once.
class ScreenReaderPopoverTest : public PopoverFocusTest {
protected:
    void SetUp() override
    {
        // Qt reads this once, as the first window makes its accessibility bridge: before the
        // fixture's windows. The session's accessibility bus may be running already.
        qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        PopoverFocusTest::SetUp();
    }
    void TearDown() override
    {
        QDBusConnection::disconnectFromBus(screenReader);
        PopoverFocusTest::TearDown();
    }

    // Listens on a connection of its own; false when the accessibility bus or its registry is not
    // there, or Qt's bridge did not come on.
    static bool listen()
    {
        const QDBusMessage address = QDBusConnection::sessionBus().call(
            QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                           QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")),
            QDBus::Block, 10000);
        if (address.type() != QDBusMessage::ReplyMessage || address.arguments().isEmpty())
            return false;
        QDBusConnection bus = QDBusConnection::connectToBus(address.arguments().constFirst().toString(), screenReader);
        QDBusMessage registering = QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/registry"),
            QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("RegisterEvent"));
        registering << QStringLiteral("object:") << QStringList() << QString();
        if (bus.call(registering, QDBus::Block, 10000).type() != QDBusMessage::ReplyMessage)
            return false;
        if (!waitUntil([] { return QAccessible::isActive(); }, 10000))
            return false;
        // Qt learns of the listener from the registry's signal.
        QTest::qWait(500);
        return true;
    }
};

// Keys typed ahead of a busy window arrive together; they are taken in turn. Down, Down, Shift+F10
// open the menu of the row two below, not of the row selected when they were typed.
TEST_F(ScreenReaderPopoverTest, KeysTypedAheadOpenTheMenuOfTheRowTheySelected)
{
    ASSERT_TRUE(listen()) << "no assistive technology could listen (is at-spi2-core installed?)";
    WidgetPopupMenus menus;
    desktop.menus = &menus;
    // The first row pinned: its menu unpins, the others' pin.
    for (int i = 0; i < store->count(); ++i)
        if (store->at(i).text == QLatin1String("alpha entry"))
            store->togglePin(store->at(i));
    const quint64 popover = openWithTheKeyboard();
    ASSERT_NE(popover, 0u);
    ASSERT_EQ(view->list()->selectedRow(), 0);
    ASSERT_EQ(view->list()->selectedItem()->text, QStringLiteral("alpha entry"));

    // The window reads nothing while xdotool types: the three keys reach it at once.
    xdotool({QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("shift+F10")});
    ASSERT_TRUE(waitUntil([&] { return menus.isOpen(); }, 5000)) << "no menu opened";
    QTest::qWait(200);
    EXPECT_EQ(view->list()->selectedRow(), 2);
    ASSERT_TRUE(view->list()->selectedItem());
    EXPECT_EQ(view->list()->selectedItem()->text, QStringLiteral("gamma entry"));
    const QStringList titles = menuTitles(menus.openMenu());
    EXPECT_TRUE(titles.contains(QStringLiteral("Pin to top"))) << titles.join(u'|').toStdString();
    EXPECT_FALSE(titles.contains(QStringLiteral("Unpin"))) << titles.join(u'|').toStdString();

    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    ASSERT_TRUE(waitUntil([&] { return !menus.isOpen(); }, 5000)) << "Escape did not close the menu";
    ASSERT_NO_FATAL_FAILURE(expectTypedKeysInTheSearchField());
    desktop.menus = nullptr;
}

// The history list's rows and day headings as a screen reader reads them, in the list's
// accessible order: (name, top) of each that shows, problems when one stands above the one before.
QStringList readInOrder(QQuickWindow* popover, QStringList* problems)
{
    QStringList names;
    auto* list = popover->findChild<QQuickItem*>(QStringLiteral("historyList"));
    QAccessibleInterface* iface = list ? QAccessible::queryAccessibleInterface(list) : nullptr;
    if (!iface) {
        problems->append(QStringLiteral("no history list"));
        return names;
    }
    int lastTop = std::numeric_limits<int>::min();
    for (int i = 0; i < iface->childCount(); ++i) {
        QAccessibleInterface* child = iface->child(i);
        if (!child || child->state().invisible)
            continue;
        const int top = child->rect().top();
        const QString name = child->text(QAccessible::Name);
        if (top < lastTop)
            problems->append(QStringLiteral("\u201c%1\u201d at %2 is read after one at %3")
                                 .arg(name.left(30))
                                 .arg(top)
                                 .arg(lastTop));
        lastTop = top;
        names << name;
    }
    return names;
}

// A screen reader reads the list in the order it shows: the Pinned heading before its row, rows
// copied while the window is open above the older ones, also after scrolling, and after the
// similar listing was left.
TEST_F(ScreenReaderPopoverTest, TheListIsReadInTheOrderItShows)
{
    ASSERT_TRUE(listen()) << "no assistive technology could listen (is at-spi2-core installed?)";
    for (int i = 0; i < store->count(); ++i)
        if (store->at(i).text == QLatin1String("gamma entry"))
            store->togglePin(store->at(i));
    ASSERT_NE(openWithTheKeyboard(), 0u);
    const auto expectInOrder = [&](const char* when) -> QStringList {
        SCOPED_TRACE(when);
        QStringList problems;
        const QStringList names = readInOrder(host->window(), &problems);
        EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
        if (names.size() < 2) {
            ADD_FAILURE() << "the list reads " << names.join(u'|').toStdString();
            return names;
        }
        EXPECT_EQ(names.at(0), QStringLiteral("Pinned")) << names.join(u'|').toStdString();
        EXPECT_TRUE(names.at(1).contains(QStringLiteral("gamma entry"))) << names.join(u'|').toStdString();
        return names;
    };
    expectInOrder("as the window opens");
    for (const char* text : {"delta entry", "epsilon entry", "zeta entry"}) {
        insertText(QString::fromLatin1(text));
        QTest::qWait(150);
    }
    const QStringList copied = expectInOrder("after three copies");
    const auto at = [&](const char* text) {
        for (qsizetype i = 0; i < copied.size(); ++i)
            if (copied.at(i).contains(QLatin1String(text)))
                return i;
        return qsizetype(-1);
    };
    EXPECT_LT(at("zeta entry"), at("epsilon entry"));
    EXPECT_LT(at("epsilon entry"), at("alpha entry"));
    for (int i = 0; i < 8; ++i)
        insertText(QStringLiteral("filler entry %1").arg(i));
    QTest::qWait(150);
    auto* list = host->window()->findChild<QQuickItem*>(QStringLiteral("historyList"));
    ASSERT_NE(list, nullptr);
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    QTest::qWait(150);
    QMetaObject::invokeMethod(list, "positionViewAtBeginning");
    QTest::qWait(150);
    expectInOrder("after scrolling");
}

// Presses the middle of `item` with the pointer, as a user would.
void press(QQuickItem* item)
{
    // xdotool counts the screen's own pixels.
    const QPoint at =
        (item->mapToGlobal(QPointF(item->width() / 2, item->height() / 2)) * item->window()->devicePixelRatio())
            .toPoint();
    xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
             QStringLiteral("1")});
}

// A pane opened by a row menu's item gives the keyboard back to the search field when it closes:
// the menu taking the keyboard while it showed does not count as the user leaving the field.
TEST_F(PopoverFocusTest, KeysReachTheSearchFieldAfterAPreviewChosenInARowMenuCloses)
{
    WidgetPopupMenus menus;
    desktop.menus = &menus;
    const quint64 popover = openWithTheKeyboard();
    ASSERT_NE(popover, 0u);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const QList<QQuickItem*> titles = itemsNamed(host->window()->contentItem(), QStringLiteral("title"));
        ASSERT_EQ(titles.size(), 3);
        const QPoint row = (titles[round]->mapToGlobal(QPointF(8, 6)) * host->window()->devicePixelRatio()).toPoint();
        xdotool({QStringLiteral("mousemove"), QString::number(row.x()), QString::number(row.y()),
                 QStringLiteral("click"), QStringLiteral("3")});
        ASSERT_TRUE(waitUntil([&] { return menus.isOpen(); }, 5000)) << "no menu opened";
        QTest::qWait(200);
        QMenu* menu = menus.openMenu();
        ASSERT_NE(menu, nullptr);
        QAction* preview = menu->actions().value(0);
        ASSERT_TRUE(preview && preview->text() == QStringLiteral("Preview and edit"));
        // The menu is a widget window: its own pixels are the screen's.
        const QPoint item = menu->mapToGlobal(menu->actionGeometry(preview).center()) * menu->devicePixelRatio();
        xdotool({QStringLiteral("mousemove"), QString::number(item.x()), QString::number(item.y())});
        QTest::qWait(150);
        xdotool({QStringLiteral("click"), QStringLiteral("1")});
        ASSERT_TRUE(waitUntil([&] { return view->preview()->isPreviewing(); }, 5000)) << "Preview did not preview";
        QTest::qWait(300);
        QQuickItem* back = itemsNamed(host->window()->contentItem(), QStringLiteral("backButton")).value(0);
        ASSERT_NE(back, nullptr);
        press(back);
        ASSERT_TRUE(waitUntil([&] { return !view->preview()->isPreviewing(); }, 5000)) << "Back did not close it";

        ASSERT_NO_FATAL_FAILURE(expectTypedKeysInTheSearchField());
    }
    desktop.menus = nullptr;
}

// A press held on a row past the desktop's press-and-hold time (a slow click, or one whose release
// the X server stamps late on a busy machine) is still a click: the left button chooses the row,
// which selects it, so Space then previews it; the right button opens the row's menu.
TEST_F(PopoverFocusTest, AClickHeldLongOnARowStillChoosesItOrOpensItsMenu)
{
    WidgetPopupMenus menus;
    desktop.menus = &menus;
    const quint64 popover = openWithTheKeyboard();
    ASSERT_NE(popover, 0u);
    const int held = QGuiApplication::styleHints()->mousePressAndHoldInterval() + 500;
    const auto holdOn = [&](QQuickItem* title, const char* button) {
        // xdotool counts the screen's own pixels.
        const QPoint at = (title->mapToGlobal(QPointF(8, 6)) * host->window()->devicePixelRatio()).toPoint();
        xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
        QTest::qWait(150);
        xdotool({QStringLiteral("mousedown"), QLatin1String(button)});
        QTest::qWait(held);
        xdotool({QStringLiteral("mouseup"), QLatin1String(button)});
    };
    const QList<QQuickItem*> titles = itemsNamed(host->window()->contentItem(), QStringLiteral("title"));
    ASSERT_EQ(titles.size(), 3);
    // The last row: the window selected the first as it opened.
    const QString last = titles[2]->property("text").toString();
    ASSERT_FALSE(last.isEmpty());
    holdOn(titles[2], "1");
    ASSERT_TRUE(waitUntil([&] { return !chosen.isEmpty(); }, 5000)) << "the held click chose nothing";
    EXPECT_EQ(chosen.last().text, last);
    const std::optional<ClipItem> selected = view->list()->selectedItem();
    ASSERT_TRUE(selected.has_value());
    EXPECT_EQ(selected->text, last);
    xdotool({QStringLiteral("key"), QStringLiteral("space")});
    ASSERT_TRUE(waitUntil([&] { return view->preview()->isPreviewing(); }, 5000)) << "Space did not preview";
    EXPECT_TRUE(view->query()->query().isEmpty()) << "the space went to the search field";
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    ASSERT_TRUE(waitUntil([&] { return !view->preview()->isPreviewing(); }, 5000)) << "Escape did not close it";

    holdOn(titles[1], "3");
    ASSERT_TRUE(waitUntil([&] { return menus.isOpen(); }, 5000)) << "the held right click opened no menu";
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    ASSERT_TRUE(waitUntil([&] { return !menus.isOpen(); }, 5000)) << "Escape did not close the menu";
    desktop.menus = nullptr;
}

// A pane closed by its own Back button, and the lock opened, give the keyboard back: typed keys
// reach the search field without a click.
TEST_F(PopoverFocusTest, KeysReachTheSearchFieldAfterThePreviewTheComparisonAndTheLockClose)
{
    const quint64 popover = openWithTheKeyboard();
    ASSERT_NE(popover, 0u);
    const auto keysReachTheSearchField = [&](const char* after) {
        SCOPED_TRACE(after);
        ASSERT_NO_FATAL_FAILURE(expectTypedKeysInTheSearchField());
    };
    const auto backButton = [&]() -> QQuickItem* {
        return itemsNamed(host->window()->contentItem(), QStringLiteral("backButton")).value(0);
    };

    // The preview by Space, closed with its Back button.
    xdotool({QStringLiteral("key"), QStringLiteral("space")});
    ASSERT_TRUE(waitUntil([&] { return view->preview()->isPreviewing(); }, 5000)) << "Space did not preview";
    QTest::qWait(300);
    ASSERT_NE(backButton(), nullptr);
    press(backButton());
    ASSERT_TRUE(waitUntil([&] { return !view->preview()->isPreviewing(); }, 5000)) << "Back did not close it";
    keysReachTheSearchField("the preview's Back");

    // Two entries compared, closed with its Back button.
    view->preview()->setComparing(ComparePair{store->at(1), store->at(0)});
    QTest::qWait(300);
    ASSERT_NE(backButton(), nullptr);
    press(backButton());
    ASSERT_TRUE(waitUntil([&] { return !view->preview()->isComparing(); }, 5000)) << "Back did not close it";
    keysReachTheSearchField("the comparison's Back");

    // Two entries ticked and compared by a click on the combine bar's Compare, closed with Back:
    // the click on Compare does not count as the user leaving the search field.
    view->basket()->toggle(store->at(0));
    view->basket()->toggle(store->at(1));
    QQuickItem* compare = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            compare = itemsNamed(host->window()->contentItem(), QStringLiteral("compareButton")).value(0);
            return compare != nullptr;
        },
        5000))
        << "the combine bar shows no Compare";
    QTest::qWait(300);
    press(compare);
    ASSERT_TRUE(waitUntil([&] { return view->preview()->isComparing(); }, 5000)) << "Compare did not compare";
    QTest::qWait(300);
    ASSERT_NE(backButton(), nullptr);
    press(backButton());
    ASSERT_TRUE(waitUntil([&] { return !view->preview()->isComparing(); }, 5000)) << "Back did not close it";
    keysReachTheSearchField("the comparison opened from the combine bar, closed with Back");
    view->basket()->clear();

    // The snippet editor, typed into and cancelled; then the History tab again.
    view->route()->setTab(WindowTypes::Tab::snippets);
    QTest::qWait(200);
    snippetsTab->newSnippet();
    QTest::qWait(300);
    QQuickItem* keyword = itemsNamed(host->window()->contentItem(), QStringLiteral("keywordField")).value(0);
    QQuickItem* cancel = itemsNamed(host->window()->contentItem(), QStringLiteral("cancel")).value(0);
    ASSERT_TRUE(keyword && cancel);
    press(keyword);
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("sig")});
    QTest::qWait(200);
    press(cancel);
    ASSERT_TRUE(waitUntil([&] { return !snippetsTab->editing(); }, 5000)) << "Cancel did not close the editor";
    keysReachTheSearchField("the snippet editor's Cancel");
    view->route()->setTab(WindowTypes::Tab::history);
    keysReachTheSearchField("going back to the History tab");

    // Opened while locked: the password field takes the keys; once open the search field does.
    controller.close();
    ASSERT_TRUE(waitUntil([&] { return !host->window()->isVisible(); }, 5000));
    settings.setRequireUnlock(true);
    lock.setIsLocked(true);
    controller.toggle(false);
    ASSERT_TRUE(waitUntil([&] { return activeWindow() == popover; }, 10000)) << "the popover got no focus";
    QQuickItem* password = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            password = itemsNamed(host->window()->contentItem(), QStringLiteral("password")).value(0);
            return password && password->hasActiveFocus();
        },
        5000))
        << "the password field did not take the keys";
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("pw")});
    QTest::qWait(200);
    EXPECT_EQ(view->query()->query(), QString());
    lock.setIsLocked(false);
    QTest::qWait(200);
    keysReachTheSearchField("unlocking");
}

// The action of `menu` titled `title`, or none.
QAction* actionTitled(const QMenu* menu, const QString& title)
{
    for (QAction* action : menu->actions())
        if (action->text() == title)
            return action;
    return nullptr;
}

// Moves the pointer over the menu's action (the menu is a widget window: its own pixels are the
// screen's) and lets the menu follow it.
void pointAt(const QMenu* menu, QAction* action)
{
    const QPoint at = menu->mapToGlobal(menu->actionGeometry(action).center()) * menu->devicePixelRatio();
    xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
    QTest::qWait(150);
}

// A prompt chosen in a desktop menu (a window of its own that has the keys while it shows), by the
// keys or by the pointer, gets the keys once the menu is gone: what is typed goes into the prompt
// and Return saves it; a prompt opened over another gets them too. Closing a prompt, saved or
// cancelled, gives the keys back to the search field that had them.
TEST_F(PopoverFocusTest, APromptChosenInAMenuGetsTheKeysAndClosingItGivesThemBack)
{
    WidgetPopupMenus menus;
    desktop.menus = &menus;
    const quint64 popover = openWithTheKeyboard();
    ASSERT_NE(popover, 0u);
    QQuickItem* root = host->window()->contentItem();
    const auto promptField = [&]() -> QQuickItem* { return itemsNamed(root, QStringLiteral("promptField")).value(0); };
    const auto typeWhenBack = [&](const QString& text, const QString& shown = QString()) {
        const QString expected = shown.isEmpty() ? text : shown;
        ASSERT_TRUE(waitUntil([&] { return !menus.isOpen(); }, 5000)) << "the menu did not close";
        ASSERT_TRUE(waitUntil([&] { return promptField() != nullptr; }, 5000)) << "no prompt showed";
        ASSERT_TRUE(waitUntil([&] { return activeWindow() == popover; }, 10000)) << "the popover got no focus";
        QTest::qWait(300);
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text});
        ASSERT_TRUE(waitUntil([&] { return view->searchBars()->promptText() == expected; }, 5000))
            << "the prompt has \"" << view->searchBars()->promptText().toStdString() << "\", the search field \""
            << view->query()->query().toStdString() << "\"";
        EXPECT_EQ(view->query()->query(), QString());
        EXPECT_TRUE(promptField()->hasActiveFocus());
    };
    const auto rowMenuByPointer = [&](int row) {
        const QList<QQuickItem*> titles = itemsNamed(root, QStringLiteral("title"));
        ASSERT_GT(titles.size(), row);
        const QPoint at = (titles[row]->mapToGlobal(QPointF(8, 6)) * host->window()->devicePixelRatio()).toPoint();
        xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
                 QStringLiteral("3")});
        ASSERT_TRUE(waitUntil([&] { return menus.isOpen(); }, 5000)) << "no menu opened";
        QTest::qWait(200);
    };
    const auto newCollectionByPointer = [&] {
        QMenu* menu = menus.openMenu();
        ASSERT_NE(menu, nullptr);
        QAction* collection = actionTitled(menu, QStringLiteral("Collection"));
        ASSERT_TRUE(collection && collection->menu());
        pointAt(menu, collection);
        ASSERT_TRUE(waitUntil([&] { return collection->menu()->isVisible(); }, 5000)) << "no submenu opened";
        QAction* made = actionTitled(collection->menu(), QStringLiteral("New collection…"));
        ASSERT_NE(made, nullptr);
        pointAt(collection->menu(), made);
        xdotool({QStringLiteral("click"), QStringLiteral("1")});
    };
    const QUuid first = view->list()->selectedItem()->id;

    // "Add note…" by Shift+F10 and Return; the note typed is saved on the entry.
    xdotool({QStringLiteral("key"), QStringLiteral("shift+F10")});
    ASSERT_TRUE(waitUntil([&] { return menus.isOpen(); }, 5000)) << "no menu opened";
    QTest::qWait(200);
    QAction* note = actionTitled(menus.openMenu(), QStringLiteral("Add note…"));
    ASSERT_NE(note, nullptr);
    menus.openMenu()->setActiveAction(note);
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    ASSERT_NO_FATAL_FAILURE(typeWhenBack(QStringLiteral("xyz")));
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    ASSERT_TRUE(waitUntil([&] { return !view->searchBars()->namePrompt(); }, 5000)) << "Return did not save";
    EXPECT_EQ(store->item(first)->note().value_or(QString()), QStringLiteral("xyz"));
    ASSERT_NO_FATAL_FAILURE(expectTypedKeysInTheSearchField());

    // "Collection › New collection…" by the pointer.
    ASSERT_NO_FATAL_FAILURE(rowMenuByPointer(1));
    ASSERT_NO_FATAL_FAILURE(newCollectionByPointer());
    ASSERT_NO_FATAL_FAILURE(typeWhenBack(QStringLiteral("Work")));
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    ASSERT_TRUE(waitUntil([&] { return !view->searchBars()->namePrompt(); }, 5000)) << "Return did not save";
    EXPECT_EQ(view->query()->collections(), QStringList{QStringLiteral("Work")});
    ASSERT_NO_FATAL_FAILURE(expectTypedKeysInTheSearchField());

    // A prompt over another: the note's, then a new collection's; Escape gives the keys back.
    xdotool({QStringLiteral("key"), QStringLiteral("shift+F10")});
    ASSERT_TRUE(waitUntil([&] { return menus.isOpen(); }, 5000)) << "no menu opened";
    QTest::qWait(200);
    // The selected row's menu (the right click selected the second row).
    note = actionTitled(menus.openMenu(), QStringLiteral("Add note…"));
    ASSERT_NE(note, nullptr) << menuTitles(menus.openMenu()).join(u'|').toStdString();
    menus.openMenu()->setActiveAction(note);
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    ASSERT_NO_FATAL_FAILURE(typeWhenBack(QStringLiteral("xyz!")));
    ASSERT_NO_FATAL_FAILURE(rowMenuByPointer(2));
    ASSERT_NO_FATAL_FAILURE(newCollectionByPointer());
    ASSERT_NO_FATAL_FAILURE(typeWhenBack(QStringLiteral("abc")));
    EXPECT_EQ(view->searchBars()->namePromptKind(), WindowTypes::PromptKind::newCollection);
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    ASSERT_TRUE(waitUntil([&] { return !view->searchBars()->namePrompt(); }, 5000)) << "Escape did not cancel";
    EXPECT_TRUE(host->window()->isVisible());
    EXPECT_EQ(store->item(first)->note().value_or(QString()), QStringLiteral("xyz"));
    ASSERT_NO_FATAL_FAILURE(expectTypedKeysInTheSearchField());

    // "Rename…" in a collection chip's menu, by the pointer.
    QQuickItem* chip = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (QQuickItem* item : itemsNamed(root, QStringLiteral("collectionChip")))
                if (item->property("modelData").toMap().value(QStringLiteral("title")) == QStringLiteral("Work"))
                    chip = item;
            return chip != nullptr;
        },
        5000))
        << "no chip for the collection";
    QTest::qWait(200);
    const QPoint at =
        (chip->mapToGlobal(QPointF(chip->width() / 2, chip->height() / 2)) * host->window()->devicePixelRatio())
            .toPoint();
    xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
             QStringLiteral("3")});
    ASSERT_TRUE(waitUntil([&] { return menus.isOpen(); }, 5000)) << "the chip opened no menu";
    QTest::qWait(200);
    QAction* rename = actionTitled(menus.openMenu(), QStringLiteral("Rename…"));
    ASSERT_NE(rename, nullptr);
    pointAt(menus.openMenu(), rename);
    xdotool({QStringLiteral("click"), QStringLiteral("1")});
    ASSERT_NO_FATAL_FAILURE(typeWhenBack(QStringLiteral("2"), QStringLiteral("Work2")));
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    ASSERT_TRUE(waitUntil([&] { return !view->searchBars()->namePrompt(); }, 5000)) << "Return did not save";
    EXPECT_EQ(view->query()->collections(), QStringList{QStringLiteral("Work2")});
    ASSERT_NO_FATAL_FAILURE(expectTypedKeysInTheSearchField());
    desktop.menus = nullptr;
}

} // namespace
} // namespace larkspan::test
