// Keyword expansion types only into the place where the keyword was typed, under the test display:
// the focus moves, the window closes or a click comes while the expansion still waits for a slow
// clipboard owner; a password is typed into a form right after a keyword; a lock screen grabs the
// keyboard in that moment. Each race is driven by the test: the clipboard owner answers only when
// told, the form takes the focus into its password field as slowly as told.
#include "snippets/X11ExpansionFixture.h"

#include <QMutex>

#include "snippets/LateClipboardOwner.h"

#include <X11/Xutil.h>

namespace larkspan::test {
namespace {

using namespace Qt::StringLiterals;

const QByteArray ownersText = "the owner's text";

// The characters of the keys pressed in the client's windows among the events queued on its
// connection (BackSpace as "\b", Ctrl+V as "\x16"); other events are dropped.
QString typedCharacters(Display* display)
{
    QString typed;
    while (XPending(display)) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != KeyPress)
            continue;
        char text[16] = {};
        const int length = XLookupString(&event.xkey, text, sizeof(text) - 1, nullptr, nullptr);
        typed += QString::fromLatin1(text, length);
    }
    return typed;
}

// A lock screen: maps a window over the screen and grabs the keyboard, trying again every 100 ms
// until it has it; from then on it takes the keys typed (their characters, in order).
class KeyboardLocker : public X11ClientThread {
public:
    KeyboardLocker()
    {
        if (!m_display)
            return;
        m_window = overrideRedirectWindow(m_display, 0, 0, 1280, 800, KeyPressMask);
        XSync(m_display, False);
        run([this] { step(); }, 100);
    }
    ~KeyboardLocker() override { stop(); }
    bool locked() const { return m_locked; }
    int attempts() const { return m_attempts; }
    QString typed() const
    {
        QMutexLocker lock(&m_mutex);
        return m_typed;
    }

private:
    void step()
    {
        if (!m_locked) {
            ++m_attempts;
            m_locked =
                XGrabKeyboard(m_display, m_window, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
        }
        const QString typed = typedCharacters(m_display);
        QMutexLocker lock(&m_mutex);
        m_typed += typed;
    }

    Window m_window = 0;
    std::atomic<bool> m_locked = false;
    std::atomic<int> m_attempts = 0;
    mutable QMutex m_mutex;
    QString m_typed;
};

// A window that pops up and takes the keyboard focus itself, without the window manager; it keeps
// the characters of the keys it gets.
class FocusThief {
public:
    FocusThief() : m_display(XOpenDisplay(nullptr))
    {
        if (!m_display)
            return;
        m_window = overrideRedirectWindow(m_display, 100, 100, 200, 100, KeyPressMask | StructureNotifyMask);
        for (XEvent event; XWindowEvent(m_display, m_window, StructureNotifyMask, &event), event.type != MapNotify;) {
        }
        XSetInputFocus(m_display, m_window, RevertToParent, CurrentTime);
        XSync(m_display, False);
    }
    ~FocusThief()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    bool focused()
    {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(m_display, &focus, &revert);
        return focus == m_window;
    }
    QString typed()
    {
        if (m_display)
            m_typed += typedCharacters(m_display);
        return m_typed;
    }

private:
    Display* m_display;
    Window m_window = 0;
    QString m_typed;
};

// The form with a name and a password field (tst_password_form), with its accessibility on as a
// screen reader turns it on.
class PasswordForm : public ReportingWindow {
public:
    explicit PasswordForm(int slowFocusMs)
        : ReportingWindow(QStringLiteral(LARKSPAN_PASSWORD_FORM), {u"--slow-focus"_s, QString::number(slowFocusMs)},
                          environment())
    { }
    QString name() { return value("NAME"); }
    QString password() { return value("PASSWORD"); }
    QString focus() { return value("FOCUS"); }
    bool accessible() { return value("ACCESSIBLE") == u"1"_s; }

private:
    static QProcessEnvironment environment()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"QT_LINUX_ACCESSIBILITY_ALWAYS_ON"_s, u"1"_s);
        return environment;
    }
};

class X11ExpansionTargetTest : public X11ExpansionTest {
protected:
    // Types `keyword` into the window in front and waits until the expansion asks `owner` for the
    // clipboard (which it answers only when told).
    void typeKeywordAndWaitForTheClipboard(LateClipboardOwner& owner, const QString& keyword = u";sig"_s)
    {
        ASSERT_TRUE(owner.ready());
        ASSERT_TRUE(xdotool({u"type"_s, u"--delay"_s, u"40"_s, keyword}));
        ASSERT_TRUE(waitUntil([&] { return owner.asked() > 0; }, 10000)) << "the expansion never read the clipboard";
        ASSERT_TRUE(expander->isExpanding());
    }
    // Waits until the form is in front with its name field focused, and the accessibility bus has told
    // the monitor so.
    void formIsReady(PasswordForm& form)
    {
        ASSERT_TRUE(waitUntil([&] { return monitor->listensToAccessibility(); }, 10000))
            << "no accessibility bus (is at-spi2-core installed?)";
        frontIs(form.window(), [&] { return form.focus() == u"name"_s && form.accessible(); });
        // Away and back: the form tells the bus of its focus only once someone listens.
        ASSERT_TRUE(xdotool({u"key"_s, u"--delay"_s, u"100"_s, u"Tab"_s, u"shift+Tab"_s}));
        ASSERT_TRUE(waitUntil(
            [&] { return form.focus() == u"name"_s && !monitor->place().field.isEmpty() && monitor->mayType(); },
            10000));
        monitor->reported.clear();
    }
    // Lets the owner answer and waits until the expansion has ended (and the time it would have
    // taken to put the clipboard back).
    void answerAndWaitForTheEnd(LateClipboardOwner& owner)
    {
        owner.answer();
        ASSERT_TRUE(waitUntil([&] { return !finished.isEmpty() && !expander->isExpanding(); }, 10000));
        // Anything the expansion sent is in the windows once they have handled a key typed after it.
        waitUntil([] { return false; }, 2 * SnippetExpander::restoreLimitMs);
    }
};

// The user types a keyword in A and types on; while the expansion waits for the clipboard, B comes
// to the front (a click, a window that pops up) and takes what is typed from then on.
TEST_F(X11ExpansionTargetTest, WhenAnotherWindowTakesTheFocusNothingIsDeletedOrPasted)
{
    expander->refresh();
    TargetWindow b;
    TargetWindow a;
    frontIs(a);
    LateClipboardOwner owner(ownersText, -1);
    typeKeywordAndWaitForTheClipboard(owner);
    ASSERT_TRUE(xdotool({u"type"_s, u"--delay"_s, u"40"_s, u" z"_s}));
    activate(b.window());
    frontIs(b);
    ASSERT_TRUE(xdotool({u"type"_s, u"--delay"_s, u"40"_s, u"xy"_s}));
    answerAndWaitForTheEnd(owner);

    EXPECT_EQ(b.text(), u"xy"_s) << "B got keys meant for A, or the expansion's";
    EXPECT_EQ(a.text(), u";sig z"_s) << "A's keyword did not stay as typed";
    EXPECT_EQ(finished, QList<bool>{false});
    // The clipboard was never taken from its owner.
    EXPECT_TRUE(owner.owning());
    EXPECT_EQ(pasteboard->string(), QString::fromUtf8(ownersText));
}

// A window pops up and takes the keyboard focus itself (as a menu or an input method's window does,
// without the window manager, so the active window stays A) while the expansion waits.
TEST_F(X11ExpansionTargetTest, AWindowThatTakesTheFocusItselfGetsNoneOfTheExpansionsKeys)
{
    expander->refresh();
    TargetWindow a;
    frontIs(a);
    LateClipboardOwner owner(ownersText, -1);
    typeKeywordAndWaitForTheClipboard(owner);
    FocusThief popup;
    ASSERT_TRUE(waitUntil([&] { return popup.focused(); }, 5000));
    ASSERT_TRUE(xdotool({u"type"_s, u"--delay"_s, u"40"_s, u"xy"_s}));
    answerAndWaitForTheEnd(owner);

    EXPECT_EQ(popup.typed(), u"xy"_s) << "the window that took the focus got the expansion's keys";
    EXPECT_EQ(a.text(), u";sig"_s);
    EXPECT_EQ(finished, QList<bool>{false});
    EXPECT_TRUE(owner.owning());
}

// A closes right after the keyword: the window below it has the focus when the clipboard comes.
TEST_F(X11ExpansionTargetTest, WhenTheWindowClosesNothingGoesToTheWindowBelow)
{
    expander->refresh();
    TargetWindow below;
    TargetWindow a;
    frontIs(a);
    LateClipboardOwner owner(ownersText, -1);
    typeKeywordAndWaitForTheClipboard(owner);
    a.close();
    frontIs(below);
    answerAndWaitForTheEnd(owner);

    EXPECT_EQ(below.text(), QString()) << "the window below got the expansion's keys";
    EXPECT_EQ(finished, QList<bool>{false});
    EXPECT_TRUE(owner.owning());
}

// A click in the window (it may move the caret) while the clipboard is read: the keyword stays.
TEST_F(X11ExpansionTargetTest, AClickWhileTheClipboardIsReadKeepsTheKeyword)
{
    expander->refresh();
    TargetWindow a;
    frontIs(a);
    ASSERT_TRUE(xdotool({u"type"_s, u"--delay"_s, u"40"_s, u"ab "_s}));
    LateClipboardOwner owner(ownersText, -1);
    typeKeywordAndWaitForTheClipboard(owner);
    // The click puts the caret at the start of the field.
    ASSERT_TRUE(xdotool({u"mousemove"_s, u"--window"_s, QString::number(a.window()), u"2"_s, u"20"_s}));
    ASSERT_TRUE(xdotool({u"click"_s, u"1"_s}));
    answerAndWaitForTheEnd(owner);

    EXPECT_EQ(a.text(), u"ab ;sig"_s);
    EXPECT_EQ(finished, QList<bool>{false});
    EXPECT_TRUE(owner.owning());
}

// A name, a keyword, then at once Tab and a password that ends in the keyword again, while the
// expansion waits for the clipboard: the keyword stays in the name field, nothing expands in the
// password field, and once the accessibility bus has told of the password field nothing typed there
// is kept.
TEST_F(X11ExpansionTargetTest, APasswordTypedRightAfterAKeywordIsNeitherExpandedNorKept)
{
    expander->refresh();
    PasswordForm form(0);
    formIsReady(form);
    LateClipboardOwner owner(ownersText, -1);
    typeKeywordAndWaitForTheClipboard(owner, u"n;sig"_s);
    ASSERT_TRUE(xdotool({u"type"_s, u"--delay"_s, u"30"_s, u"\tZq7Secret;sig"_s}));
    answerAndWaitForTheEnd(owner);

    EXPECT_EQ(form.password(), u"Zq7Secret;sig"_s);
    EXPECT_EQ(form.name(), u"n;sig"_s);
    EXPECT_FALSE(finished.contains(true));
    ASSERT_TRUE(waitUntil([&] { return !monitor->mayType(); }, 10000)) << "the bus never told of the password field";
    EXPECT_EQ(expander->matcher().buffer(), QString());
}

// A password typed into a program that tells the accessibility bus of its password field late (it
// is slow to take the focus there): once the bus has told, none of it is kept.
TEST_F(X11ExpansionTargetTest, APasswordTypedBeforeTheBusToldOfItsFieldIsNotKept)
{
    expander->refresh();
    PasswordForm form(400);
    formIsReady(form);
    ASSERT_TRUE(xdotool({u"type"_s, u"--delay"_s, u"20"_s, u"\tZq7Secret"_s}));
    ASSERT_TRUE(waitUntil([&] { return form.password() == u"Zq7Secret"_s; }, 10000)) << form.password().toStdString();
    ASSERT_TRUE(waitUntil([&] { return !monitor->mayType(); }, 10000)) << "the bus never told of the password field";
    EXPECT_EQ(expander->matcher().buffer(), QString());
}

// Keys held while an expansion's keys go out are typed again afterwards, where they were typed; they
// never count as typed characters: among them may be a Tab into a password field that the
// accessibility bus tells of only later (the form is slow to take the focus there).
TEST_F(X11ExpansionTargetTest, KeysTypedAgainAreNeverSeen)
{
    ASSERT_TRUE(monitor->start([](const KeyMonitor::Key&) {}));
    PasswordForm form(400);
    formIsReady(form);
    ASSERT_TRUE(monitor->holdKeys(monitor->place()).held);
    ASSERT_TRUE(xdotool({u"type"_s, u"--delay"_s, u"20"_s, u"\tZq7Secret"_s}));
    monitor->releaseKeys();
    ASSERT_TRUE(waitUntil([&] { return form.password() == u"Zq7Secret"_s; }, 10000)) << form.password().toStdString();
    ASSERT_TRUE(waitUntil([&] { return !monitor->mayType(); }, 10000)) << "the bus never told of the password field";
    EXPECT_EQ(monitor->typedText(), QString());
    monitor->stop();
}

// A lock screen comes up while the expansion waits for the clipboard and tries to grab the keyboard
// every 100 ms; the password typed at it must reach it, not the editor behind it.
TEST_F(X11ExpansionTargetTest, ALockScreenGetsTheKeyboardWhileAnExpansionWaits)
{
    expander->refresh();
    TargetWindow editor;
    frontIs(editor);
    LateClipboardOwner owner(ownersText, -1);
    typeKeywordAndWaitForTheClipboard(owner);
    KeyboardLocker locker;
    // Its first try or, failing it, the second.
    ASSERT_TRUE(waitUntil([&] { return locker.locked() || locker.attempts() >= 2; }, 10000));
    EXPECT_TRUE(locker.locked()) << "the lock screen could not grab the keyboard in " << locker.attempts()
                                 << " tries while the expansion waited";
    ASSERT_TRUE(xdotool({u"type"_s, u"--delay"_s, u"40"_s, u"hunter2"_s}));
    EXPECT_TRUE(waitUntil([&] { return locker.typed() == u"hunter2"_s; }, 5000))
        << "the lock screen got " << locker.typed().toStdString();
    answerAndWaitForTheEnd(owner);

    EXPECT_EQ(editor.text(), u";sig"_s) << "the editor behind the lock screen got keys";
    EXPECT_EQ(finished, QList<bool>{false});
}

// Keys held while another window takes the focus were meant for the window they were typed in:
// they go there, never into the new one.
TEST_F(X11ExpansionTargetTest, KeysHeldWhenAnotherWindowTakesTheFocusGoToTheirWindow)
{
    ASSERT_TRUE(monitor->start([](const KeyMonitor::Key&) {}));
    TargetWindow b;
    TargetWindow a;
    frontIs(a);
    waitUntil([] { return false; }, 300);
    ASSERT_TRUE(monitor->holdKeys(monitor->place()).held);
    ASSERT_TRUE(xdotool({u"type"_s, u"--delay"_s, u"40"_s, u"secret"_s}));
    activate(b.window());
    ASSERT_TRUE(waitUntil([&] { return !monitor->isHolding(); }, 10000));
    frontIs(b);
    ASSERT_TRUE(xdotool({u"type"_s, u"x"_s}));
    ASSERT_TRUE(waitUntil([&] { return b.text().endsWith(u'x'); }, 5000)) << b.text().toStdString();
    EXPECT_EQ(b.text(), u"x"_s);
    EXPECT_TRUE(waitUntil([&] { return a.text() == u"secret"_s; }, 5000)) << a.text().toStdString();
    monitor->stop();
}

} // namespace
} // namespace larkspan::test
