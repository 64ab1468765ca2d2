// The real X11 layers under the test display (Xvfb with a window manager): global hot keys pressed
// with xdotool, an entry pasted into a window with Ctrl+V and into real terminal emulators (the
// PRIMARY selection lent to those without a key for the clipboard), and text typed out character by
// character.
#include "pasting/PastePipeline.h"
#include "capture/ClipboardMonitor.h"
#include "common/TerminalProgram.h"
#include "common/TestEnv.h"
#include "fakes/FakePrompter.h"
#include "pasting/PasteDelivery.h"
#include "pasting/PasteHUD.h"
#include "pasting/PasteRules.h"
#include "pasting/PasteStack.h"
#include "privacy/TerminalEmulators.h"
#include "pasting/PasteStats.h"
#include "pasting/SafePasteEvents.h"
#include "platform/linux/ClipboardPasteboard.h"
#include "platform/linux/X11AppActivation.h"
#include "platform/linux/X11HotKeyRegistrar.h"
#include "platform/linux/X11KeySender.h"
#include "platform/linux/X11PrimarySelection.h"
#include "privacy/LockManager.h"
#include "privacy/PlaceholderMap.h"
#include "settings/AppSettings.h"
#include "settings/DefaultsStore.h"
#include "shortcuts/HotKey.h"
#include "store/ClipboardStore.h"
#include "support/EventLog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <cstdio>

#include <memory>

namespace larkspan::test {
namespace {

using namespace Qt::StringLiterals;

bool haveDesktop()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr
           && QGuiApplication::platformName() == QLatin1String("xcb")
           && !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty();
}

void runXdotool(const QStringList& args)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), args);
    ASSERT_TRUE(process.waitForFinished(10000));
}

TEST(X11HotKeys, PressReachesTheHandlerAndATakenKeyIsRefused)
{
    if (!haveDesktop())
        GTEST_SKIP() << "needs the X11 test display and xdotool";
    EventLog log(std::nullopt);
    X11HotKeyRegistrar registrar({}, &log);
    ASSERT_TRUE(registrar.isConnected());
    int presses = 0;
    HotKey key(
        77, [&] { ++presses; }, &registrar);
    const int ctrlAltShift = Shortcut::Control | Shortcut::Option | Shortcut::Shift;
    key.registerKey(7, ctrlAltShift); // Ctrl+Alt+Shift+X
    ASSERT_TRUE(key.ref().has_value());

    runXdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+shift+x")});
    EXPECT_TRUE(waitUntil([&] { return presses == 1; }));
    // Caps Lock does not stop the key; the combination without Shift is not ours.
    runXdotool({QStringLiteral("key"), QStringLiteral("Caps_Lock")});
    runXdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+shift+x")});
    runXdotool({QStringLiteral("key"), QStringLiteral("Caps_Lock")});
    EXPECT_TRUE(waitUntil([&] { return presses == 2; }));
    runXdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+x")});
    QTest::qWait(200);
    EXPECT_EQ(presses, 2);

    // Another program (here: another connection) holding the combination: refused, not fatal.
    X11HotKeyRegistrar other({}, &log);
    EXPECT_EQ(other.registerHotKey(78, 7, ctrlAltShift), std::nullopt);
    EXPECT_TRUE(log.recent(50).join(QLatin1Char('\n')).contains(QStringLiteral("held by another program")));

    key.unregister();
    runXdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+shift+x")});
    QTest::qWait(200);
    EXPECT_EQ(presses, 2);
}

TEST(X11HotKeys, AHeldKeyFiresOnceAndARemappedKeyIsGrabbedAgain)
{
    if (!haveDesktop() || QStandardPaths::findExecutable(QStringLiteral("xmodmap")).isEmpty())
        GTEST_SKIP() << "needs the X11 test display, xdotool and xmodmap";
    EventLog log(std::nullopt);
    X11HotKeyRegistrar registrar({}, &log);
    ASSERT_TRUE(registrar.isConnected());
    int presses = 0;
    HotKey key(
        79, [&] { ++presses; }, &registrar);
    key.registerKey(7, Shortcut::Control | Shortcut::Option | Shortcut::Shift); // Ctrl+Alt+Shift+X
    ASSERT_TRUE(key.ref().has_value());

    // Held for two seconds: the server repeats the key many times, the handler runs once.
    runXdotool({QStringLiteral("keydown"), QStringLiteral("ctrl+alt+shift+x")});
    QTest::qWait(2000);
    runXdotool({QStringLiteral("keyup"), QStringLiteral("ctrl+alt+shift+x")});
    EXPECT_TRUE(waitUntil([&] { return presses >= 1; }));
    QTest::qWait(300);
    EXPECT_EQ(presses, 1);
    runXdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+shift+x")});
    EXPECT_TRUE(waitUntil([&] { return presses == 2; }));

    // The keyboard mapping changes: "x" moves to another key, and the grab follows it.
    auto xmodmap = [](const QString& expression) {
        QProcess process;
        process.start(QStringLiteral("xmodmap"), {QStringLiteral("-e"), expression});
        process.waitForFinished(10000);
    };
    QProcess query;
    query.start(QStringLiteral("xmodmap"), {QStringLiteral("-pke")});
    query.waitForFinished(10000);
    int oldKeycode = 0;
    for (const QByteArray& line : query.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.size() >= 4 && words[0] == "keycode" && words[3] == "x") {
            oldKeycode = words[1].toInt();
            break;
        }
    }
    ASSERT_GT(oldKeycode, 0);
    xmodmap(QStringLiteral("keycode %1 = NoSymbol").arg(oldKeycode));
    xmodmap(QStringLiteral("keycode 200 = x X"));
    QTest::qWait(300); // the mapping notice reaches the registrar's connection
    runXdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+shift+x")});
    const bool followed = waitUntil([&] { return presses == 3; });
    xmodmap(QStringLiteral("keycode 200 = NoSymbol"));
    xmodmap(QStringLiteral("keycode %1 = x X").arg(oldKeycode));
    EXPECT_TRUE(followed);
}

// A window of another program (tst_paste_target) that reports every change of its text on
// standard output.
class TargetWindow {
public:
    TargetWindow()
    {
        m_process.start(QStringLiteral(LARKSPAN_PASTE_TARGET), {});
        m_process.waitForStarted();
        waitUntil([&] { return window() != 0; }, 10000);
    }
    ~TargetWindow()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    quint64 window() { return read().window; }
    QString text() { return read().text; }

private:
    struct State {
        quint64 window = 0;
        QString text;
    };
    State read()
    {
        m_output += m_process.readAllStandardOutput();
        State state;
        for (const QByteArray& line : m_output.split('\n')) {
            if (line.startsWith("WINDOW "))
                state.window = line.mid(7).toULongLong();
            else if (line.startsWith("TEXT "))
                state.text = QString::fromUtf8(QByteArray::fromPercentEncoding(line.mid(5)));
        }
        return state;
    }
    QProcess m_process;
    QByteArray m_output;
};

class X11PasteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!haveDesktop())
            GTEST_SKIP() << "needs the X11 test display and xdotool";
        defaults = std::make_unique<DefaultsStore>(home.configHome() + QStringLiteral("/Larkspan/Larkspan.ini"));
        settings = std::make_unique<AppSettings>(*defaults, AppSettings::Services{});
        pasteboard = std::make_unique<ClipboardPasteboard>();
        store = std::make_unique<ClipboardStore>(home.dataHome() + QStringLiteral("/Larkspan"), *pasteboard, nullptr,
                                                 Clock::system(), settings.get());
        // Not polling: it only keeps the change count the pipeline's writes leave.
        monitor = std::make_unique<ClipboardMonitor>(*store, *pasteboard, *settings);
        keys = std::make_unique<X11KeySender>();
        apps = std::make_unique<X11AppActivation>();
        primary = std::make_unique<X11PrimarySelection>(ClipboardMonitor::ignoredPasteboardTypes());
        delivery = std::make_unique<PasteDelivery>(*keys, primary.get(), Clock::system());
        popover = std::make_unique<QLineEdit>();
        settings->setPasteDirectly(true);
        lock = std::make_unique<LockManager>(*settings, Clock::system(), nullptr);
        pipeline = std::make_unique<PastePipeline>(
            PastePipeline::Services{*store, *settings, stack, *keys, *apps, prompter, *lock, stats, placeholders,
                                    safePasteEvents, Clock::system(), nullptr, nullptr, nullptr, delivery.get()});
        QObject::connect(pipeline.get(), &PastePipeline::wantsWindowClosed, popover.get(), [this] { popover->hide(); });
    }

    // Waits until the desktop has the target window in front, then opens a stand-in for the
    // popover over it (which takes the front) and gives the pipeline the target as the previous
    // application.
    void openPopoverOver(TargetWindow& target) { openPopoverOver(target.window()); }
    // The same over a window that may have to be brought to the front first, once the desktop knows
    // its program (by its class).
    void openPopoverOver(quint64 window, bool activate = false)
    {
        ASSERT_NE(window, 0u);
        ASSERT_TRUE(waitUntil([&] {
            const auto front = apps->frontmost();
            if (activate && (!front || front->window != window))
                apps->activate(RunningApp{0, window, {}, {}});
            return front && front->window == window && (!activate || front->bundleID);
        }));
        pipeline->setPreviousApp(apps->frontmost());
        ASSERT_NE(pipeline->previousApp()->pid, 0);
        popover->setWindowTitle(QStringLiteral("popover"));
        popover->show();
        ASSERT_TRUE(waitUntil([&] {
            apps->activate(RunningApp{QCoreApplication::applicationPid(), popover->winId(), {}, {}});
            const auto front = apps->frontmost();
            return front && front->window == popover->winId();
        }));
    }

    ScopedHome home;
    PasteStack stack;
    SafePasteEvents safePasteEvents;
    std::unique_ptr<LockManager> lock;
    FakePrompter prompter;
    PasteStats stats;
    PlaceholderMap placeholders;
    std::unique_ptr<DefaultsStore> defaults;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<ClipboardPasteboard> pasteboard;
    std::unique_ptr<ClipboardStore> store;
    std::unique_ptr<ClipboardMonitor> monitor;
    std::unique_ptr<X11KeySender> keys;
    std::unique_ptr<X11AppActivation> apps;
    std::unique_ptr<X11PrimarySelection> primary;
    std::unique_ptr<PasteDelivery> delivery;
    std::unique_ptr<QLineEdit> popover;
    std::unique_ptr<PastePipeline> pipeline;
};

TEST_F(X11PasteTest, ChosenEntryIsPastedIntoThePreviousWindow)
{
    ASSERT_TRUE(keys->canSendKeys());
    TargetWindow target;
    openPopoverOver(target);

    ClipItem entry;
    entry.text = QString::fromUtf16(u"pasted by Larkspan ✓");
    EXPECT_EQ(pipeline->select(entry), SelectOutcome::pasted);
    EXPECT_TRUE(waitUntil([&] { return target.text() == entry.text; }, 5000)) << target.text().toStdString();
    EXPECT_TRUE(popover->isHidden());
    EXPECT_EQ(store->lastChangeCount(), pasteboard->changeCount());
}

TEST_F(X11PasteTest, TypingOutNonAsciiArrivesExactly)
{
    TargetWindow target;
    openPopoverOver(target);
    bool finished = false, completed = false;
    QObject::connect(pipeline.get(), &PastePipeline::typingFinished, [&](bool done) {
        finished = true;
        completed = done;
    });

    ClipItem entry;
    entry.text = QString::fromUtf16(u"Grüße aus Köln — ΑΒΓ ещё naïve ✓ 你好 ~!@#$%^&*() ABC xyz");
    pipeline->typeOut(entry);
    ASSERT_TRUE(waitUntil([&] { return finished; }, 20000));
    EXPECT_TRUE(completed);
    EXPECT_TRUE(waitUntil([&] { return target.text() == entry.text; }, 3000)) << target.text().toStdString();
    EXPECT_EQ(pasteboard->changeCount(), store->lastChangeCount()); // the clipboard was not used
}

// A secret this program puts on the clipboard, and lends on PRIMARY to a terminal that pastes only
// PRIMARY, offers the concealed markers, as another program sees the selections: clipboard tools
// that honour them keep no copy. A text that is no secret offers none.
TEST_F(X11PasteTest, ASecretOffersTheConcealedMarkersOnBothSelections)
{
    if (QStandardPaths::findExecutable(u"xclip"_s).isEmpty())
        GTEST_SKIP() << "xclip is not installed";
    QStringList markers;
    for (const auto& marker : Pasteboard::concealedMarkers())
        markers << marker.first;
    const auto offersMarkers = [&](const QString& selection) {
        const std::optional<QStringList> targets = selectionTargets(selection);
        if (!targets)
            return ::testing::AssertionFailure() << selection.toStdString() << " could not be read";
        for (const QString& marker : markers)
            if (!targets->contains(marker))
                return ::testing::AssertionFailure()
                       << selection.toStdString() << " offers " << targets->join(u' ').toStdString();
        return ::testing::AssertionSuccess();
    };

    ClipItem secret = ClipItem::create(u"hunter2 s3cr3t"_s, QDateTime::currentDateTimeUtc());
    secret.setSensitiveReason(u"Password"_s);
    ASSERT_TRUE(store->copy(secret));
    EXPECT_TRUE(offersMarkers(u"clipboard"_s));
    EXPECT_EQ(selectionData(u"clipboard"_s, PasteboardType::passwordManagerHint), QByteArray("secret"));
    EXPECT_EQ(selectionData(u"clipboard"_s, u"UTF8_STRING"_s), QByteArray("hunter2 s3cr3t"));

    // Lent on PRIMARY, and held until the terminal fetched it (here: never, the clock stands).
    ManualClock clock;
    PasteDelivery lending(*keys, primary.get(), clock);
    bool pressed = false;
    lending.paste(u"xterm"_s, PasteDelivery::offerFrom(*pasteboard), [&](KeySender::Key, int) { pressed = true; });
    ASSERT_TRUE(waitUntil([&] { return pressed; }));
    EXPECT_TRUE(offersMarkers(u"primary"_s));
    EXPECT_EQ(selectionData(u"primary"_s, PasteboardType::passwordManagerHint), QByteArray("secret"));
    EXPECT_EQ(primaryText(), u"hunter2 s3cr3t"_s);
    clock.advance(Clock::Duration(PasteDelivery::fetchLimitMs));

    ClipItem plain = ClipItem::create(u"plain words"_s, QDateTime::currentDateTimeUtc());
    ASSERT_TRUE(store->copy(plain));
    const std::optional<QStringList> targets = selectionTargets(u"clipboard"_s);
    ASSERT_TRUE(targets);
    for (const QString& marker : markers)
        EXPECT_FALSE(targets->contains(marker)) << marker.toStdString();
}

// A real terminal emulator, its input read raw by the program in it.
struct TerminalCase {
    const char* name;
    QStringList command; // up to the option that runs a program
    bool throughPrimary; // it has no key for the clipboard
};

void PrintTo(const TerminalCase& terminal, std::ostream* out)
{
    *out << terminal.name;
}

class X11TerminalPasteTest : public X11PasteTest, public ::testing::WithParamInterface<TerminalCase> {
protected:
    void SetUp() override
    {
        X11PasteTest::SetUp();
        if (IsSkipped())
            return;
        if (!TerminalProgram::installed(GetParam().command) || QStandardPaths::findExecutable(u"xclip"_s).isEmpty())
            GTEST_SKIP() << GetParam().name << " or xclip is not installed";
    }
};

// Quotes, a backslash, shell characters and text beyond ASCII: all of it must arrive as it is, once.
// (No control character: rxvt-unicode asks before it pastes one.)
const QString kCommandLine = u"echo 'Grüße ✓' \"$HOME\" `id` \\ ~!@#%^&*() 你好"_s;

TEST_P(X11TerminalPasteTest, ChosenEntryArrivesByteForByteAndTheTerminalStaysAsItWas)
{
    const OtherSelection selection(u"the user's selection"_s);
    ASSERT_TRUE(selection.isHeld());
    const TerminalProgram terminal(GetParam().command);
    const quint64 window = terminal.window();
    ASSERT_NE(window, 0u) << GetParam().name << " did not start";
    openPopoverOver(window, true);
    // The table knows the terminal by the identity the desktop gives it.
    const std::optional<QString> identity = pipeline->previousApp()->bundleID;
    ASSERT_TRUE(TerminalEmulators::pasteKeyOf(identity)) << identity.value_or(u"<none>"_s).toStdString();
    EXPECT_EQ(PasteDelivery::throughPrimary(identity), GetParam().throughPrimary);

    ClipItem entry;
    entry.text = kCommandLine;
    EXPECT_EQ(pipeline->select(entry), SelectOutcome::pasted);
    const QByteArray text = kCommandLine.toUtf8();
    EXPECT_TRUE(terminal.waitForBytes(text)) << visible(terminal.received());
    // Nothing is left pending in the terminal: the next keys arrive as themselves.
    runXdotool({u"key"_s, u"Up"_s, u"z"_s});
    EXPECT_TRUE(terminal.waitForBytes(text + "\x1b[Az")) << visible(terminal.received());
    // The user's selection is back on PRIMARY; the entry is on the clipboard, as after any paste.
    EXPECT_TRUE(waitUntil([] { return primaryText() == u"the user's selection"_s; }))
        << primaryText().value_or(u"<unreadable>"_s).toStdString();
    EXPECT_EQ(pasteboard->string(), kCommandLine);
}

// "Replace with original" after a masked paste into a terminal sends it nothing: no Ctrl+Z (which
// would stop the program reading the terminal, or reach it as a control character) and no second
// paste (which would come after the masked text, or at a shell's prompt). The original goes on the
// clipboard, and the notice says so.
TEST_P(X11TerminalPasteTest, ReplacingAMaskedPasteSendsNothingToTheTerminal)
{
    const TerminalProgram terminal(GetParam().command);
    const quint64 window = terminal.window();
    ASSERT_NE(window, 0u) << GetParam().name << " did not start";
    openPopoverOver(window, true);
    const std::optional<QString> identity = pipeline->previousApp()->bundleID;
    ASSERT_TRUE(identity);
    settings->setPasteGuard(false);
    PasteRules::setSafePaste(*settings, true, *identity, QString::fromLatin1(GetParam().name));

    ClipItem entry;
    entry.text = u"mail jane.doe@example.com today"_s;
    EXPECT_EQ(pipeline->select(entry), SelectOutcome::pasted);
    const QByteArray masked = "mail [EMAIL_1] today";
    ASSERT_TRUE(terminal.waitForBytes(masked)) << visible(terminal.received());
    PasteHUD& notice = pipeline->pasteHUD();
    ASSERT_TRUE(notice.showsReplace());

    notice.replaceTapped();
    EXPECT_EQ(pasteboard->string(), entry.text);
    EXPECT_EQ(store->lastChangeCount(), pasteboard->changeCount());
    EXPECT_TRUE(notice.isVisible());
    EXPECT_EQ(notice.headline(), PastePipeline::originalCopiedHeadline());
    // The next key arrives right after the masked text, and so does the next paste: nothing came
    // in between.
    runXdotool({u"key"_s, u"z"_s});
    EXPECT_TRUE(terminal.waitForBytes(masked + "z")) << visible(terminal.received());
    ClipItem next;
    next.text = u" and more"_s;
    EXPECT_EQ(pipeline->select(next), SelectOutcome::pasted);
    EXPECT_TRUE(terminal.waitForBytes(masked + "z and more")) << visible(terminal.received());
}

INSTANTIATE_TEST_SUITE_P(Terminals, X11TerminalPasteTest,
                         ::testing::Values(TerminalCase{"xterm", {u"xterm"_s, u"-e"_s}, true},
                                           TerminalCase{"urxvt", {u"urxvt"_s, u"-e"_s}, true},
                                           TerminalCase{
                                               "lxterminal", {u"lxterminal"_s, u"--no-remote"_s, u"-e"_s}, false}),
                         [](const ::testing::TestParamInfo<TerminalCase>& info) { return info.param.name; });

// Quick paste into the xterm in front, with nothing on PRIMARY before: a text of two lines comes in
// as the terminal sends any paste (the line end as Return), and PRIMARY is left empty again.
TEST_F(X11PasteTest, QuickPasteIntoAnXtermLeavesNothingOnPrimary)
{
    const QStringList command{u"xterm"_s, u"-e"_s};
    if (!TerminalProgram::installed(command) || QStandardPaths::findExecutable(u"xclip"_s).isEmpty())
        GTEST_SKIP() << "xterm or xclip is not installed";
    const TerminalProgram terminal(command);
    const quint64 window = terminal.window();
    ASSERT_NE(window, 0u) << "xterm did not start";
    ASSERT_TRUE(waitUntil([&] {
        const auto front = apps->frontmost();
        if (!front || front->window != window)
            apps->activate(RunningApp{0, window, {}, {}});
        return front && front->window == window && front->bundleID;
    }));
    {
        // A selection that its program took away again: nobody holds PRIMARY.
        const OtherSelection gone(u"gone"_s);
    }
    ASSERT_TRUE(waitUntil([] { return !primaryText(); }));

    store->insert(ClipItem::create(u"first line\nsecond\tcolumn"_s, QDateTime::currentDateTimeUtc()));
    pipeline->quickPaste(1);
    EXPECT_TRUE(terminal.waitForBytes("first line\rsecond\tcolumn")) << visible(terminal.received());
    EXPECT_TRUE(waitUntil([] { return !primaryText(); })) << primaryText()->toStdString();
    runXdotool({u"key"_s, u"z"_s});
    EXPECT_TRUE(terminal.waitForBytes("first line\rsecond\tcolumnz")) << visible(terminal.received());
}

} // namespace
} // namespace larkspan::test
