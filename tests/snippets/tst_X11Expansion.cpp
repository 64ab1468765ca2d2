// Keyword expansion with the real X11 layers under the test display (Xvfb with a window manager):
// keywords typed with xdotool into another program's window, and into real terminal emulators, are
// replaced there, the clipboard comes back afterwards, and a click between the keys of a keyword
// keeps it from expanding.
#include "snippets/X11ExpansionFixture.h"

#include "common/TerminalProgram.h"

#include <QScopeGuard>

#include <X11/Xlib.h>

namespace larkspan::test {
namespace {

using namespace Qt::StringLiterals;

TEST_F(X11ExpansionTest, TypedKeywordIsReplacedAndTheClipboardComesBack)
{
    ASSERT_TRUE(monitor->isAvailable());
    expander->refresh();
    ASSERT_TRUE(expander->isWatching());
    TargetWindow target;
    frontIs(target);
    pasteboard->setString(u"the user's clipboard"_s);

    ASSERT_TRUE(xdotool({u"type"_s, u"--delay"_s, u"40"_s, u"Hi ;sig"_s}));
    EXPECT_TRUE(waitUntil([&] { return target.text() == u"Hi Best regards"_s; }, 5000)) << target.text().toStdString();
    ASSERT_TRUE(waitUntil([&] { return !finished.isEmpty(); }, 5000));
    EXPECT_TRUE(finished.first());
    EXPECT_EQ(pasteboard->string(), u"the user's clipboard"_s);
    EXPECT_EQ(store->lastChangeCount(), pasteboard->changeCount());

    // The cursor mark: the caret ends between the words, where the next key lands.
    ASSERT_TRUE(xdotool({u"type"_s, u"--delay"_s, u"40"_s, u" ;hw"_s}));
    ASSERT_TRUE(waitUntil([&] { return finished.size() == 2; }, 5000));
    ASSERT_TRUE(waitUntil([&] { return target.text() == u"Hi Best regards Hello world"_s && target.focused(); }, 5000))
        << target.text().toStdString();
    ASSERT_TRUE(xdotool({u"type"_s, u"X"_s}));
    EXPECT_TRUE(waitUntil([&] { return target.text() == u"Hi Best regards Hello Xworld"_s; }, 5000))
        << target.text().toStdString();
}

// The first key after anything that ends a word (a Return, the expansion's own Ctrl+V) makes the
// monitor look whether another program holds the keyboard. Keys pressed in that moment, the user's
// or the expansion's BackSpaces, must still reach the window, in order.
TEST_F(X11ExpansionTest, KeysTypedWhileTheMonitorLooksForAGrabAllArrive)
{
    auto seen = std::make_shared<QString>();
    ASSERT_TRUE(monitor->start([seen](const KeyMonitor::Key& key) {
        if (key.kind == KeyMonitor::Key::Kind::text)
            *seen += key.text;
    }));
    TargetWindow target;
    frontIs(target);
    // Each word starts with Shift, whose press is the first key after the Return; its letter
    // follows at once.
    QStringList keys{u"key"_s};
    QString expected;
    for (int i = 0; i < 40; ++i) {
        const QChar first(u'a' + i % 26), second(u'a' + (i * 7) % 26);
        keys << u"shift+"_s + first << QString(second) << u"Return"_s;
        expected += QString(first.toUpper()) + second;
    }
    ASSERT_TRUE(xdotool(keys));
    EXPECT_TRUE(waitUntil([&] { return target.text() == expected; }, 10000)) << target.text().toStdString();
    EXPECT_TRUE(waitUntil([&] { return *seen == expected; })) << seen->toStdString();
    monitor->stop();
}

TEST_F(X11ExpansionTest, KeysTypedRightAfterExpansionsAllArrive)
{
    expander->refresh();
    ASSERT_TRUE(expander->isWatching());
    TargetWindow target;
    frontIs(target);
    QString expected;
    for (int round = 0; round < 12; ++round) {
        ASSERT_TRUE(xdotool({u"type"_s, u"--delay"_s, u"40"_s, u";sig"_s}));
        ASSERT_TRUE(waitUntil([&] { return finished.size() == round + 1; })) << "round " << round;
        EXPECT_TRUE(finished.last()) << "round " << round;
        ASSERT_TRUE(xdotool({u"type"_s, u"Xy "_s}));
        expected += u"Best regardsXy "_s;
        ASSERT_TRUE(waitUntil([&] { return target.text() == expected; }))
            << "round " << round << ": " << target.text().toStdString();
    }
}

// Keys typed on right after a keyword, while it is deleted and its text pasted, are held back and
// typed after the text, in order; a keyword among them expands in turn.
TEST_F(X11ExpansionTest, KeysTypedOnAfterAKeywordComeAfterItsTextInOrder)
{
    expander->refresh();
    ASSERT_TRUE(expander->isWatching());
    TargetWindow target;
    frontIs(target);
    pasteboard->setString(u"the user's clipboard"_s);
    const QString shrug = QString::fromUtf16(u"\u00AF\\_(\u30C4)_/\u00AF");
    QString expected;
    for (int round = 0; round < 3; ++round) {
        const QDateTime before = QDateTime::currentDateTime();
        ASSERT_TRUE(xdotool({u"type"_s, u"--delay"_s, u"30"_s, u"a ;shrug b ;date c "_s}));
        ASSERT_TRUE(waitUntil([&] { return finished.size() == 2 * (round + 1) && !expander->isExpanding(); }, 10000))
            << "round " << round << ": " << finished.size() << " expansions";
        // (Around midnight the date may change while the keys are typed.)
        QStringList wanted;
        for (const QDateTime& moment : {before, QDateTime::currentDateTime()})
            wanted << expected + u"a "_s + shrug + u" b "_s + SnippetClock{}.dateText(moment) + u" c "_s;
        EXPECT_TRUE(waitUntil([&] { return wanted.contains(target.text()); }, 5000))
            << "round " << round << ": " << target.text().toStdString();
        expected = target.text();
        EXPECT_EQ(pasteboard->string(), u"the user's clipboard"_s);
        EXPECT_FALSE(monitor->isHolding());
    }
    EXPECT_FALSE(finished.contains(false));
}

// Keys pressed while the keyboard is held and still down when holding ends (the finger still on
// them) are typed into the window once each, and a modifier among them still acts on the key held
// with it; typed again into the window they were typed for, they count as typed.
TEST_F(X11ExpansionTest, KeysStillDownWhenHoldingEndsAreTypedOnce)
{
    ASSERT_TRUE(monitor->start([](const KeyMonitor::Key&) {}));
    // Without the keyboard's own repeat a press the server took as the held key going on would
    // never show.
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XAutoRepeatOff(display);
    XSync(display, False);
    const auto repeatBack = qScopeGuard([display] {
        XAutoRepeatOn(display);
        XCloseDisplay(display);
    });
    TargetWindow target;
    frontIs(target);
    ASSERT_TRUE(monitor->holdKeys(monitor->place()).held);
    ASSERT_TRUE(xdotool({u"keydown"_s, u"shift+x"_s}));
    monitor->releaseKeys();
    EXPECT_TRUE(waitUntil([&] { return target.text() == u"X"_s; }, 5000)) << target.text().toStdString();
    ASSERT_TRUE(xdotool({u"keyup"_s, u"shift+x"_s}));
    ASSERT_TRUE(xdotool({u"type"_s, u"y"_s}));
    EXPECT_TRUE(waitUntil([&] { return target.text() == u"Xy"_s; }, 5000)) << target.text().toStdString();
    EXPECT_TRUE(waitUntil([&] { return monitor->typedText() == u"Xy"_s; }, 5000)) << monitor->typedText().toStdString();
    monitor->stop();
}

TEST_F(X11ExpansionTest, AClickBetweenTheKeysKeepsTheKeyword)
{
    expander->refresh();
    TargetWindow target;
    frontIs(target);
    ASSERT_TRUE(xdotool({u"type"_s, u"--delay"_s, u"40"_s, u";s"_s}));
    // The click lands in the target window wherever earlier tests left the pointer.
    ASSERT_TRUE(xdotool({u"mousemove"_s, u"--window"_s, QString::number(target.window()), u"20"_s, u"20"_s}));
    ASSERT_TRUE(xdotool({u"click"_s, u"1"_s}));
    ASSERT_TRUE(xdotool({u"type"_s, u"--delay"_s, u"40"_s, u"ig"_s}));
    EXPECT_TRUE(waitUntil([&] { return target.text() == u";sig"_s; }, 5000)) << target.text().toStdString();
    waitUntil([] { return false; }, 500);
    EXPECT_EQ(target.text(), u";sig"_s);
    EXPECT_TRUE(finished.isEmpty());
}

TEST_F(X11ExpansionTest, AnotherProgramsClipboardIsReadAndPutBack)
{
    expander->refresh();
    TargetWindow target;
    frontIs(target);
    // xclip holds the clipboard: it is read on a connection of its own, then owned by xclip no
    // more, but its text is back afterwards.
    QProcess xclip;
    xclip.start(u"xclip"_s, {u"-selection"_s, u"clipboard"_s, u"-t"_s, u"text/plain;charset=utf-8"_s});
    ASSERT_TRUE(xclip.waitForStarted());
    xclip.write("from xclip");
    xclip.closeWriteChannel();
    ASSERT_TRUE(waitUntil([&] { return pasteboard->string() == u"from xclip"_s; }, 5000));
    frontIs(target);

    ASSERT_TRUE(xdotool({u"type"_s, u"--delay"_s, u"40"_s, u";sig"_s}));
    EXPECT_TRUE(waitUntil([&] { return target.text() == u"Best regards"_s; }, 5000)) << target.text().toStdString();
    ASSERT_TRUE(waitUntil([&] { return !finished.isEmpty(); }, 5000));
    EXPECT_EQ(pasteboard->string(), u"from xclip"_s);
    xclip.kill();
    xclip.waitForFinished();
}

TEST_F(X11ExpansionTest, NothingIsKeptWhileAnotherProgramHoldsTheKeyboard)
{
    expander->refresh();
    TargetWindow target;
    frontIs(target);
    // A lock screen's grab, made by a client of its own.
    Display* locker = XOpenDisplay(nullptr);
    ASSERT_NE(locker, nullptr);
    ASSERT_EQ(XGrabKeyboard(locker, DefaultRootWindow(locker), False, GrabModeAsync, GrabModeAsync, CurrentTime),
              GrabSuccess);
    XSync(locker, False);
    ASSERT_TRUE(xdotool({u"type"_s, u"--delay"_s, u"40"_s, u"pw;sig"_s}));
    waitUntil([] { return false; }, 300);
    EXPECT_TRUE(expander->matcher().buffer().isEmpty());
    EXPECT_TRUE(finished.isEmpty());
    XUngrabKeyboard(locker, CurrentTime);
    XCloseDisplay(locker);
}

TEST_F(X11ExpansionTest, AltGrCharactersAreTypedNotAReset)
{
    if (QStandardPaths::findExecutable(u"setxkbmap"_s).isEmpty())
        GTEST_SKIP() << "needs setxkbmap";
    // A German layout: "@" is AltGr+Q there.
    QProcess layout;
    layout.start(u"setxkbmap"_s, {u"de"_s});
    ASSERT_TRUE(layout.waitForFinished(10000));
    // The keyboard's change notice reaches every client (the key monitor, the target window)
    // through the event loop: let it arrive before the first key.
    waitUntil([] { return false; }, 1000);
    snippets->upsert(Snippet{QUuid::createUuid(), u"@@m"_s, u"me@example.org"_s, std::nullopt});
    expander->refresh();
    TargetWindow target;
    frontIs(target);
    // AltGr pressed as the real key (xdotool's "type" would map "@" onto a spare key code of its
    // own, racing the target window's view of the keyboard).
    ASSERT_TRUE(xdotool({u"key"_s, u"--delay"_s, u"60"_s, u"ISO_Level3_Shift+q"_s, u"ISO_Level3_Shift+q"_s, u"m"_s}));
    EXPECT_TRUE(waitUntil([&] { return target.text() == u"me@example.org"_s; }, 5000)) << target.text().toStdString();
    QProcess back;
    back.start(u"setxkbmap"_s, {u"us"_s});
    back.waitForFinished(10000);
}

// A keyword typed in a real terminal emulator whose program reads the input raw: the program gets
// the keyword, one erase per character, then the snippet's text, byte for byte and once, and the
// next key as itself. XTerm has no key for the clipboard (the text comes through PRIMARY, which gets
// the user's selection back); LXTerminal pastes the clipboard with Ctrl+Shift+V.
class X11TerminalExpansionTest : public X11ExpansionTest, public ::testing::WithParamInterface<const char*> {
protected:
    QStringList command() const
    {
        if (QLatin1String(GetParam()) == QLatin1String("lxterminal"))
            return {u"lxterminal"_s, u"--no-remote"_s, u"-e"_s};
        return {QString::fromLatin1(GetParam()), u"-e"_s};
    }
};

TEST_P(X11TerminalExpansionTest, KeywordIsReplacedByteForByte)
{
    if (!TerminalProgram::installed(command()) || QStandardPaths::findExecutable(u"xclip"_s).isEmpty())
        GTEST_SKIP() << GetParam() << " or xclip is not installed";
    const QString text = u"Grüße, \"Anna\" — ✓ $PATH \\ done"_s;
    snippets->upsert(Snippet{QUuid::createUuid(), u";gr"_s, text, std::nullopt});
    expander->refresh();
    ASSERT_TRUE(expander->isWatching());
    const OtherSelection selection(u"the user's selection"_s);
    ASSERT_TRUE(selection.isHeld());
    pasteboard->setString(u"the user's clipboard"_s);
    const TerminalProgram terminal(command());
    const quint64 window = terminal.window();
    ASSERT_NE(window, 0u) << GetParam() << " did not start";
    ASSERT_TRUE(waitUntil([&] {
        const auto front = apps->frontmost();
        if (!front || front->window != window)
            apps->activate(RunningApp{0, window, {}, {}});
        return front && front->window == window && front->bundleID;
    }));

    ASSERT_TRUE(xdotool({u"type"_s, u"--delay"_s, u"40"_s, u";gr"_s}));
    ASSERT_TRUE(waitUntil([&] { return !finished.isEmpty(); }, 10000));
    EXPECT_TRUE(finished.first());
    // The terminal's erase character (DEL or BS, as it is set up) once per character of the keyword.
    const QByteArray got = terminal.received();
    ASSERT_GE(got.size(), 4) << visible(got);
    const char erase = got.at(3);
    EXPECT_TRUE(erase == '\x7f' || erase == '\b') << visible(got);
    const QByteArray expected = ";gr" + QByteArray(3, erase) + text.toUtf8();
    EXPECT_TRUE(terminal.waitForBytes(expected)) << visible(terminal.received());
    ASSERT_TRUE(xdotool({u"key"_s, u"Up"_s, u"z"_s}));
    EXPECT_TRUE(terminal.waitForBytes(expected + "\x1b[Az")) << visible(terminal.received());
    EXPECT_EQ(pasteboard->string(), u"the user's clipboard"_s);
    EXPECT_TRUE(waitUntil([] { return primaryText() == u"the user's selection"_s; }))
        << primaryText().value_or(u"<unreadable>"_s).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Terminals, X11TerminalExpansionTest, ::testing::Values("xterm", "lxterminal"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

TEST(X11KeyMonitor, PasswordPromptsAreToldByTheirWindowClass)
{
    for (const char* prompt : {"pinentry-gnome3", "Pinentry", "ssh-askpass", "ksshaskpass",
                               "polkit-gnome-authentication-agent-1", "lxqt-policykit-agent", "gcr-prompter"})
        EXPECT_TRUE(X11KeyMonitor::isPromptClass(prompt)) << prompt;
    for (const char* other : {"gnome-terminal-server", "firefox", "org.gnome.TextEditor", ""})
        EXPECT_FALSE(X11KeyMonitor::isPromptClass(other)) << other;
}

} // namespace
} // namespace larkspan::test
