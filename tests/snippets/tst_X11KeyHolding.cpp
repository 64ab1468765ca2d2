// How an expansion holds the keyboard, under the test display: no server grab of this program waits
// for the server (as the server saw it, through the RECORD extension); keys typed in the moment a
// dialog takes the focus are not lost; a program that reads PRIMARY whenever it changes does not end
// a terminal's lend. LARKSPAN_TYPING_ROUNDS runs the focus race that many times (4 by default).
#include "snippets/X11ExpansionFixture.h"

#include "common/TerminalProgram.h"
#include "platform/linux/X11ServerGrab.h"
#include "support/EventLog.h"

#include <QMutex>
#include <QTimer>

#include <iostream>

#include "common/ServerGrabRecorder.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>

#include <csignal>

namespace larkspan::test {
namespace {

using namespace Qt::StringLiterals;

// A dialog of another program: a window the window manager shows and gives the focus once show()
// is called; it keeps the characters of the keys it gets.
class Dialog : public X11ClientThread {
public:
    Dialog()
    {
        if (!m_display)
            return;
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 200, 200, 300, 100, 0, 0, 0xffffff);
        XSelectInput(m_display, m_window, KeyPressMask | FocusChangeMask);
        XWMHints hints{};
        hints.flags = InputHint;
        hints.input = True;
        XSetWMHints(m_display, m_window, &hints);
        XStoreName(m_display, m_window, "dialog");
        XSync(m_display, False);
        run([this] { step(); }, 1);
    }
    ~Dialog() override { stop(); }
    void show() { m_show = true; }
    bool focused() const { return m_focused; }
    QString typed() const
    {
        QMutexLocker lock(&m_mutex);
        return m_typed;
    }

private:
    void step()
    {
        if (m_show && !m_mapped) {
            XMapRaised(m_display, m_window);
            XFlush(m_display);
            m_mapped = true;
        }
        while (XPending(m_display)) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type == FocusIn)
                m_focused = true;
            if (event.type != KeyPress)
                continue;
            char text[16] = {};
            const int length = XLookupString(&event.xkey, text, sizeof(text) - 1, nullptr, nullptr);
            QMutexLocker lock(&m_mutex);
            m_typed += QString::fromLatin1(text, length);
        }
    }

    Window m_window = 0;
    std::atomic<bool> m_show = false;
    std::atomic<bool> m_focused = false;
    bool m_mapped = false;
    mutable QMutex m_mutex;
    QString m_typed;
};

// A program that reads a selection (PRIMARY or the clipboard) each time it changes hands, as
// clipboard managers do.
class SelectionReader : public X11ClientThread {
public:
    explicit SelectionReader(const char* selection = "PRIMARY")
    {
        if (!m_display)
            return;
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0);
        int event = 0, error = 0;
        if (!XFixesQueryExtension(m_display, &event, &error))
            return;
        m_fixesEvent = event;
        m_selection = XInternAtom(m_display, selection, False);
        XFixesSelectSelectionInput(m_display, m_window, m_selection, XFixesSetSelectionOwnerNotifyMask);
        m_utf8 = XInternAtom(m_display, "UTF8_STRING", False);
        m_property = XInternAtom(m_display, "READER_COPY", False);
        XSync(m_display, False);
        run([this] { step(); }, 2);
    }
    ~SelectionReader() override { stop(); }
    int reads() const { return m_reads; }

private:
    void step()
    {
        while (XPending(m_display)) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type == m_fixesEvent + XFixesSelectionNotify)
                XConvertSelection(m_display, m_selection, m_utf8, m_property, m_window, CurrentTime);
            else if (event.type == SelectionNotify && event.xselection.property != None)
                ++m_reads;
            XFlush(m_display);
        }
    }

    Window m_window = 0;
    int m_fixesEvent = -1000;
    Atom m_selection = 0, m_utf8 = 0, m_property = 0;
    std::atomic<int> m_reads = 0;
};

int rounds()
{
    const int asked = qEnvironmentVariableIntValue("LARKSPAN_TYPING_ROUNDS");
    return asked > 0 ? asked : 4;
}

// Typed on after a keyword, with keys held back to come after its text, no grab of the server
// waits for it: the server then serves every other program again as soon as the batch is in.
TEST_F(X11ExpansionTest, NoServerGrabWaitsForTheServer)
{
    ServerGrabRecorder recorder;
    if (!recorder.recording())
        GTEST_SKIP() << "the display has no RECORD extension";
    expander->refresh();
    TargetWindow target;
    frontIs(target);
    const X11ServerGrab::Totals before = X11ServerGrab::totals();
    ASSERT_TRUE(xdotool({u"type"_s, u"--delay"_s, u"12"_s, u"a;hw,b;sig.c"_s}));
    ASSERT_TRUE(waitUntil([&] { return finished.size() == 2 && !expander->isExpanding(); }, 10000))
        << finished.size() << " expansions: " << target.text().toStdString();
    // A hold that a window taking the focus ends.
    ASSERT_TRUE(monitor->holdKeys(monitor->place()).held);
    ASSERT_TRUE(xdotool({u"type"_s, u"--delay"_s, u"12"_s, u"xy"_s}));
    TargetWindow other;
    ASSERT_TRUE(waitUntil([&] { return !monitor->isHolding(); }, 10000));

    const QList<ServerGrabRecorder::Grab> grabs = recorder.grabs(recorder.windowManager());
    EXPECT_FALSE(grabs.isEmpty());
    unsigned long longest = 0;
    for (const ServerGrabRecorder::Grab& grab : grabs) {
        EXPECT_EQ(grab.replies, 0) << "a grab of client " << grab.client << " waited for " << grab.replies
                                   << " replies";
        EXPECT_TRUE(grab.ended);
        longest = std::max(longest, grab.ms());
    }
    const X11ServerGrab::Totals after = X11ServerGrab::totals();
    EXPECT_EQ(after.roundTrips, before.roundTrips);
    EXPECT_EQ(after.splitWrites, before.splitWrites);
    std::cout << "server grabs: " << grabs.size() << ", longest " << longest << " ms (server time)" << std::endl;
}

// The keys the server takes for down now.
QList<int> keysDown()
{
    QList<int> down;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return down;
    char map[32] = {};
    XQueryKeymap(display, map);
    for (int keycode = 8; keycode < 256; ++keycode)
        if (map[keycode / 8] & (1 << (keycode % 8)))
            down << keycode;
    XCloseDisplay(display);
    return down;
}

// Typing on fast while a dialog shows up and takes the focus right after a keyword: every key
// typed reaches a window, those typed before the dialog had the focus the one they were typed in,
// in order, the rest the dialog; and no key is left down once the typing is over (the server would
// take the next press of it for the key going on, and that press would reach no window).
TEST_F(X11ExpansionTest, KeysTypedAsADialogTakesTheFocusAreNotLost)
{
    EventLog log{std::nullopt};
    snippets = std::make_unique<SnippetStore>(home.dataHome() + u"/Larkspan"_s, nullptr, &log);
    expander = std::make_unique<SnippetExpander>(SnippetExpander::Services{
        *snippets, *store, *settings, *monitor, *keys, *apps, {}, Clock::system(), delivery->asFunction()});
    expander->refresh();
    TargetWindow target;
    const QString typedOn = u"abcdefghij"_s;
    int lost = 0, wrong = 0;
    for (int round = 0; round < rounds(); ++round) {
        const int delayMs = rounds() > 1 ? round * 25 / (rounds() - 1) : 0;
        // Back in front after the last round's dialog (asked again until the window manager did).
        ASSERT_TRUE(waitUntil([&] {
            const auto front = apps->frontmost();
            if (!front || front->window != target.window())
                apps->activate(RunningApp{0, target.window(), {}, {}});
            return front && front->window == target.window() && target.focused();
        }));
        const QString before = target.text();
        Dialog dialog;
        QProcess typing;
        typing.start(u"xdotool"_s, {u"type"_s, u"--delay"_s, u"8"_s, u";sig"_s + typedOn});
        // The dialog shows up delayMs after the keyword is complete.
        ASSERT_TRUE(waitUntil([&] { return expander->isExpanding(); }, 10000)) << "round " << round;
        QTimer::singleShot(delayMs, [&] { dialog.show(); });
        ASSERT_TRUE(waitUntil([&] { return typing.state() == QProcess::NotRunning; }, 20000));
        waitUntil([&] { return !expander->isExpanding() && dialog.focused(); }, 10000);
        // What reached the windows is in them once they have handled a moment after it.
        waitUntil([] { return false; }, 300);
        // The keyword replaced, or left as typed when the dialog came first.
        QString inTarget = target.text().mid(before.size());
        for (const QString& text : {u"Best regards"_s, u";sig"_s}) {
            if (inTarget.startsWith(text)) {
                inTarget = inTarget.mid(text.size());
                break;
            }
        }
        const QString inDialog = dialog.typed();
        std::string leftDown;
        for (int keycode : keysDown())
            leftDown += std::to_string(keycode) + ' ';
        EXPECT_TRUE(leftDown.empty()) << "round " << round << ": keys left down: " << leftDown;
        const int missing = int(typedOn.size() - inTarget.size() - inDialog.size());
        lost += std::max(missing, 0);
        wrong += inTarget + inDialog == typedOn ? 0 : 1;
        std::cout << "focus race, dialog after " << delayMs << " ms: target \"" << inTarget.toStdString()
                  << "\", dialog \"" << inDialog.toStdString() << "\"" << std::endl;
    }
    EXPECT_EQ(lost, 0) << lost << " characters lost in " << rounds() << " runs";
    EXPECT_EQ(wrong, 0);
    for (const QString& line : log.recent(50))
        EXPECT_FALSE(line.contains(u"not delivered"_s)) << line.toStdString();
}

// A program that reads PRIMARY whenever it changes hands (a clipboard manager) asks for a text lent
// to a terminal before the terminal does, which is busy (stopped) for 400 ms: the lend lasts until
// the terminal has asked, and it gets the text, not what PRIMARY held before.
TEST_F(X11ExpansionTest, AReaderOfEveryPrimaryChangeDoesNotEndATerminalsLend)
{
    const QStringList command{u"xterm"_s, u"-e"_s};
    if (!TerminalProgram::installed(command) || QStandardPaths::findExecutable(u"xclip"_s).isEmpty())
        GTEST_SKIP() << "xterm or xclip is not installed";
    const OtherSelection selection(u"the user's selection"_s);
    ASSERT_TRUE(selection.isHeld());
    const TerminalProgram terminal(command);
    const quint64 window = terminal.window();
    ASSERT_NE(window, 0u);
    activate(window);
    ASSERT_TRUE(waitUntil([&] {
        const auto front = apps->frontmost();
        return front && front->window == window;
    }));
    SelectionReader reader;
    ::kill(pid_t(terminal.pid()), SIGSTOP);
    delivery->paste(u"xterm"_s, Pasteboard::Item{{PasteboardType::plainText, "lent text"}});
    EXPECT_TRUE(waitUntil([&] { return reader.reads() > 0; }, 5000)) << "the reader never read the lent text";
    waitUntil([] { return false; }, 400);
    ::kill(pid_t(terminal.pid()), SIGCONT);
    EXPECT_TRUE(terminal.waitForBytes("lent text")) << visible(terminal.received());
    EXPECT_TRUE(waitUntil([&] { return !delivery->isLending(); }, 5000));
    EXPECT_TRUE(waitUntil([] { return primaryText() == u"the user's selection"_s; }))
        << primaryText().value_or(u"<unreadable>"_s).toStdString();
}

} // namespace
} // namespace larkspan::test

namespace larkspan::test {
namespace {

// The same with the clipboard, into a terminal that pastes it (LXTerminal, Ctrl+Shift+V): the
// expansion's text stays on the clipboard until the terminal has asked for it.
TEST_F(X11ExpansionTest, AReaderOfEveryClipboardChangeDoesNotEndAnExpansionsPaste)
{
    const QStringList command{u"lxterminal"_s, u"--no-remote"_s, u"-e"_s};
    if (!TerminalProgram::installed(command))
        GTEST_SKIP() << "lxterminal is not installed";
    expander->refresh();
    pasteboard->setString(u"the user's clipboard"_s);
    const TerminalProgram terminal(command);
    const quint64 window = terminal.window();
    ASSERT_NE(window, 0u);
    activate(window);
    ASSERT_TRUE(waitUntil([&] {
        const auto front = apps->frontmost();
        return front && front->window == window && front->bundleID;
    }));
    SelectionReader reader("CLIPBOARD");
    ::kill(pid_t(terminal.pid()), SIGSTOP);
    const int readsBefore = reader.reads();
    ASSERT_TRUE(xdotool({u"type"_s, u"--delay"_s, u"20"_s, u";sig"_s}));
    EXPECT_TRUE(waitUntil([&] { return reader.reads() > readsBefore; }, 5000)) << "the reader never read the text";
    waitUntil([] { return false; }, 400);
    ::kill(pid_t(terminal.pid()), SIGCONT);
    const QByteArray got = terminal.received();
    ASSERT_TRUE(waitUntil([&] { return terminal.received().size() >= 8 + 12; }, 10000)) << visible(got);
    const char erase = terminal.received().at(4);
    EXPECT_TRUE(terminal.waitForBytes(";sig" + QByteArray(4, erase) + "Best regards")) << visible(terminal.received());
    EXPECT_TRUE(waitUntil([&] { return !finished.isEmpty(); }, 5000));
    EXPECT_EQ(pasteboard->string(), u"the user's clipboard"_s);
}

} // namespace
} // namespace larkspan::test
