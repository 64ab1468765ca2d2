/*
 * Runs the built program and its command-line client as child processes and, in one test, an
 * Application inside the test process, against the X display and session bus the tests run under.
 * Most tests take the same path: a ScopedHome is set up, the program starts in it, xclip, gdbus or
 * the client acts on it from outside, and SIGTERM ends it. A second ClipboardStore then opens the
 * folder the program used and checks what reached the disk. That order matters, because the home
 * must be in place before the start and the history is read back once the program has ended. Tests
 * whose display or tools are missing skip themselves.
 */
#include "ProgramFiles.h"

#include "app/Application.h"
#include "common/TestEnv.h"
#include "fakes/FakeStatusItem.h"
#include "platform/linux/X11DisplayTriggers.h"
#include "privacy/LockManager.h"
#include "fakes/FakePasteboard.h"
#include "platform/linux/FileKeyStore.h"
#include "platform/linux/SecretServiceKeyStore.h"
#include "settings/AppSettings.h"
#include "settings/DefaultsStore.h"
#include "store/ClipboardStore.h"
#include "support/AppPaths.h"
#include "support/EventLog.h"
#include "support/Vault.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>

using namespace larkspan;
using namespace larkspan::test;

namespace {

// SIGTERM to a child that is still running. A process that already ended has no id (0), and
// kill(0, ...) would end this whole process group, the test runner included.
bool terminate(QProcess& process)
{
    const qint64 pid = process.processId();
    if (pid <= 0 || process.state() == QProcess::NotRunning)
        return false;
    // True means the signal was sent, not that the process is gone, so callers still wait for the
    // end. Tests use a false result to tell a program that ended by itself from one that obeyed.
    return ::kill(pid_t(pid), SIGTERM) == 0;
}

// Asks about this test process's own Qt platform: under another platform plugin the tests that
// call this skip instead of failing. xclip counts as part of the display because it plays the
// other program that copies and pastes.
bool haveDisplay()
{
    return QGuiApplication::platformName() == QLatin1String("xcb")
           && !QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty();
}

// A desktop's tray host as far as the program sees it: the StatusNotifierWatcher on the session bus,
// with a host registered, noting every item that registers.
class FakeWatcher : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)

public:
    // An adaptor is reached through its parent: the test registers the parent on the bus, and Qt
    // exports the adaptors attached to it.
    explicit FakeWatcher(QObject* parent) : QDBusAbstractAdaptor(parent) { }
    // Stands for a desktop that does have a tray, which a tray client may ask before it shows its
    // icon.
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const { return registered; }
    // In order of arrival. Calls from the bus are delivered by this process's event loop, so the
    // loop has to run before an entry can appear here.
    QStringList registered;

public Q_SLOTS:
    // Keeps the argument as it came, be it a bus name or a name with a path; the test takes it
    // apart.
    void RegisterStatusNotifierItem(const QString& service) { registered << service; }
    void RegisterStatusNotifierHost(const QString&) { }

Q_SIGNALS:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierItemUnregistered(const QString& service);
    void StatusNotifierHostRegistered();
};

// Calls the bus through a separate gdbus process and returns its output and its errors as one
// text, so that a failed call shows up in the assertion messages. It blocks for up to 10 seconds
// without running the event loop, so it can't be used to call an object that this process serves.
// When gdbus doesn't start, the text is empty.
QString gdbus(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("gdbus"), arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
}

} // namespace

// The real program, started with a history, shows its entries in the tray menu's recent list
// (read over D-Bus, as a desktop's tray host reads it); choosing one copies it back, and SIGTERM
// right after that ends the program normally with the change written.
// --help and --version answer without a display, a session bus or any file.
TEST(ProgramTest, HelpAndVersionNeedNoDisplay)
{
    for (const char* option : {"--version", "--help"}) {
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        // With no usable home, an option that insisted on writing a file there would fail.
        env.insert(QStringLiteral("HOME"), QStringLiteral("/nonexistent"));
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(LARKSPAN_PROGRAM), {QString::fromLatin1(option)});
        // Waits for the start as well, so a program that can't be started fails here.
        ASSERT_TRUE(program.waitForFinished(10000)) << option;
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << option;
        EXPECT_EQ(program.exitCode(), 0) << option;
        const QByteArray out = program.readAllStandardOutput();
        // string_view compares the characters; comparing two const char* would compare addresses.
        // The version must match to the last byte, newline included, while the help text is
        // checked only by its beginning.
        EXPECT_TRUE(option == std::string_view("--help") ? out.startsWith("Usage: larkspan")
                                                         : out == "larkspan " LARKSPAN_VERSION "\n")
            << out.toStdString();
    }
}

TEST(ProgramTest, TrayMenuListsRecentEntriesAndSigtermKeepsTheLastChange)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!haveDisplay() || !bus.isConnected() || QStandardPaths::findExecutable(QStringLiteral("gdbus")).isEmpty())
        GTEST_SKIP() << "needs the X11 test display, the test session bus and gdbus";
    ScopedHome home;
    // Looked up once the home is in place, so that the seeds are written with the key of this
    // home. With no key the stores below get a null vault.
    const std::optional<Vault> vault = programVault();
    {
        // A settings file of its own, so seeding leaves the program's Larkspan.ini alone.
        DefaultsStore defaults(home.configHome() + QStringLiteral("/Larkspan/seed.ini"));
        AppSettings settings(defaults, {});
        FakePasteboard board;
        ClipboardStore store(AppPaths::standardApplicationFolder(), board, vault ? &*vault : nullptr, Clock::system(),
                             &settings);
        ClipItem older;
        older.text = QStringLiteral("older entry");
        // An hour older than the next entry, so it isn't the newest one when it is chosen later.
        older.date = QDateTime::currentDateTimeUtc().addSecs(-3600);
        store.insert(older);
        ClipItem item;
        // The leading spaces and the second line are there for the label check below, which
        // expects just 'seeded entry for the tray'.
        item.text = QStringLiteral("  seeded entry for the tray\nsecond line");
        item.date = QDateTime::currentDateTimeUtc();
        store.insert(item);
        // Puts the seeds on disk before the program starts. The end of the block then destroys
        // this store, so it and the program never have the folder open together.
        store.flushSaves();
    }

    QObject host;
    // Owned by host, which lives until the end of the test.
    auto* watcher = new FakeWatcher(&host);
    // The object goes on the bus before the name, so that whoever sees the name can already call
    // it. Both come before the program starts, which then finds a tray at once.
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &host));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));

    QProcess program;
    // The program writes straight to the test's own output, so there is no pipe here that could
    // fill up and stall it.
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QStringLiteral(LARKSPAN_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted(5000));
    // Only noted here and asserted after the program has ended: an ASSERT leaves the test at once
    // and would skip the orderly end and the release of the bus name.
    const bool registered = waitUntil([&] { return !watcher->registered.isEmpty(); }, 15000);
    QString menu;
    bool chosen = false;
    bool copiedShown = false;
    if (registered) {
        QString service = watcher->registered.first();
        QString path = QStringLiteral("/StatusNotifierItem");
        // An item may register as a name or as a name with a path. ":1.42/org/item" gives the path
        // "/org/item" and the service ":1.42"; a bare name keeps the default path. The path is
        // taken first, because the next line cuts it off the service.
        if (service.contains(u'/')) {
            path = service.mid(service.indexOf(u'/'));
            service = service.left(service.indexOf(u'/'));
        }
        const QString menuPath = gdbus({"call", "--session", "--dest", service, "--object-path", path, "--method",
                                        "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", "Menu"});
        // gdbus prints the property as text and the path is what stands between the first two
        // quotes. In (<objectpath '/MenuBar'>,) the first quote is at 13, so start is 14, the next
        // quote is at 22, and the 8 characters from 14 are /MenuBar.
        const qsizetype start = menuPath.indexOf(u'\'') + 1;
        const QString objectPath = menuPath.mid(start, menuPath.indexOf(u'\'', start) - start);
        // A copy made by another program while it runs joins the loaded history in the menu.
        QProcess xclip;
        xclip.start(QStringLiteral("xclip"), {"-selection", "clipboard", "-i"});
        xclip.waitForStarted(3000);
        xclip.write("copied while the tray runs");
        xclip.waitForBytesWritten(3000);
        // xclip reads its input to the end before it offers anything, so the copy exists only
        // after this close.
        xclip.closeWriteChannel();
        waitUntil(
            [&] {
                // Parent 0 is the root of the menu, depth -1 asks for the whole tree and the empty
                // list for all properties. The "--" keeps gdbus from taking -1 for an option.
                menu = gdbus({"call", "--session", "--dest", service, "--object-path", objectPath, "--method",
                              "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "[]"});
                // Asked again until both texts are there, since the running program needs time to
                // notice the new copy. The last layout read stays in menu for the checks after the
                // end.
                return menu.contains(QStringLiteral("seeded entry for the tray"))
                       && menu.contains(QStringLiteral("copied while the tray runs"));
            },
            10000);
        // The quotes make it the whole label and not a part of a longer one.
        copiedShown = menu.contains(QStringLiteral("'copied while the tray runs'"));
        terminate(xclip);
        xclip.waitForFinished(3000);
        // Choose "older entry" in the recent list, wait until it is on the clipboard, then end.
        const QRegularExpression row(QStringLiteral("\\((\\d+), \\{[^}]*'label': <'older entry'>"));
        // Captures the numeric id in front of the label: "(7, {'label': <'older entry'>" gives 7.
        // The [^}]* can't cross a closing brace, which keeps the id and the label in the same menu
        // item.
        const QRegularExpressionMatch match = row.match(menu);
        if (match.hasMatch()) {
            // What a tray host sends for a click: the item's id, the event's name, a data value
            // and a timestamp.
            gdbus({"call", "--session", "--dest", service, "--object-path", objectPath, "--method",
                   "com.canonical.dbusmenu.Event", "--", match.captured(1), "clicked", "<0>", "0"});
            // Reads the clipboard back with a new xclip each time, so the text must really be
            // served to another program. The comparison is exact.
            chosen = waitUntil(
                [] {
                    QProcess xclip;
                    xclip.start(QStringLiteral("xclip"), {"-o", "-selection", "clipboard"});
                    xclip.waitForFinished(2000);
                    return xclip.readAllStandardOutput() == "older entry";
                },
                5000);
        }
    }
    ASSERT_TRUE(terminate(program)) << "the program ended before it was asked to";
    ASSERT_TRUE(program.waitForFinished(10000));
    // The session bus connection is shared by the whole test process, so the name and the object
    // are given back for the tests that follow.
    bus.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));

    ASSERT_TRUE(registered) << "the program registered no tray item";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_TRUE(menu.contains(QStringLiteral("'Recent'"))) << menu.toStdString();
    EXPECT_TRUE(menu.contains(QStringLiteral("'seeded entry for the tray'"))) << menu.toStdString();
    EXPECT_TRUE(menu.contains(QStringLiteral("'Quit Larkspan'"))) << menu.toStdString();
    EXPECT_TRUE(copiedShown) << menu.toStdString();
    ASSERT_TRUE(chosen) << "choosing the recent entry put nothing on the clipboard";

    DefaultsStore defaults(home.configHome() + QStringLiteral("/Larkspan/read.ini"));
    AppSettings settings(defaults, {});
    FakePasteboard board;
    ClipboardStore store(AppPaths::standardApplicationFolder(), board, vault ? &*vault : nullptr, Clock::system(),
                         &settings);
    // Two seeded entries and the xclip copy make three. Choosing "older entry" moved it to the
    // front and added no fourth.
    ASSERT_EQ(store.count(), 3);
    EXPECT_EQ(store.items().first().text, QStringLiteral("older entry"));
}

// The real program records a copy and writes it when it is told to end right after.
TEST(ProgramTest, CopyThenSigtermLosesNothing)
{
    if (!haveDisplay())
        GTEST_SKIP() << "needs the X11 test display and xclip";
    ScopedHome home;
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QStringLiteral(LARKSPAN_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted(5000));
    // Start-up: once a first copy has been recorded and written, the program is polling (on a busy
    // machine that can take a while; a copy made before the first poll counts as already there).
    QProcess warmUp;
    warmUp.start(QStringLiteral("xclip"),
                 {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-i")});
    ASSERT_TRUE(warmUp.waitForStarted(3000));
    // (The store's default folder is worked out once per process, so name this test's own.)
    const QString folder = home.dataHome() + QStringLiteral("/Larkspan");
    // A new home has no such file, so its appearance shows that a copy was recorded and saved.
    const QString historyFile = folder + QStringLiteral("/history.json");
    bool ready = false;
    // At most 30 tries of about a second each. Every try copies a different text, so a later one
    // is a new copy and not a repeat.
    for (int attempt = 0; attempt < 30 && !ready; ++attempt) {
        // The first try uses the xclip started above; later ones need a new start, because the
        // failed try was ended.
        if (attempt > 0 && warmUp.state() == QProcess::NotRunning)
            warmUp.start(QStringLiteral("xclip"),
                         {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-i")});
        warmUp.write(QStringLiteral("warm-up copy %1").arg(attempt).toUtf8());
        warmUp.closeWriteChannel();
        ready = waitUntil([&] { return QFile::exists(historyFile); }, 1000);
        if (!ready) {
            terminate(warmUp);
            warmUp.waitForFinished(3000);
        }
    }
    ASSERT_TRUE(ready) << "the program recorded no copy";

    QProcess xclip;
    xclip.start(QStringLiteral("xclip"),
                {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-i")});
    ASSERT_TRUE(xclip.waitForStarted(3000));
    xclip.write("copied right before the end");
    xclip.waitForBytesWritten(3000);
    xclip.closeWriteChannel();
    // One poll (every 0.5 s) records the copy; its save waits 0.35 s more, so the end often comes
    // while the save is still pending.
    QThread::msleep(700);

    // The signal comes about 700 ms after the copy. If the poll came at 400 ms, the save is due at
    // 750 and still pending; if it came at 200 ms, the save was due at 550. The text must survive
    // either way. The answer is kept until the xclip processes are stopped, since a failed ASSERT
    // would leave them running.
    const bool asked = terminate(program);
    terminate(xclip);
    terminate(warmUp);
    xclip.waitForFinished(3000);
    warmUp.waitForFinished(3000);
    ASSERT_TRUE(asked) << "the program ended before it was asked to";
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);

    const std::optional<Vault> found = programVault();
    // Points into found, which therefore has to outlive the store below.
    const Vault* vault = found ? &*found : nullptr;
    DefaultsStore defaults(home.configHome() + QStringLiteral("/Larkspan/test-read.ini"));
    AppSettings settings(defaults, {});
    FakePasteboard board;
    ClipboardStore store(folder, board, vault, Clock::system(), &settings);
    // Looks for the one text instead of counting entries, because the number of warm-up copies
    // varies with the machine.
    QStringList texts;
    for (const ClipItem& item : store.items())
        texts << item.text;
    EXPECT_TRUE(texts.contains(QStringLiteral("copied right before the end")))
        << texts.join(u'|').toStdString() << " / " << store.loadProblem().value_or(QString()).toStdString() << " / "
        << QDir(folder).entryList().join(u',').toStdString();
}

// A question about a tool is open when the program is told to end: the tool hears that Larkspan quit, the
// program ends at once instead of waiting for the question, and the last copy is written.
TEST(ProgramTest, SigtermWithAnOpenQuestionSaysLarkspanQuitAndLosesNothing)
{
    if (!haveDisplay())
        GTEST_SKIP() << "needs the X11 test display and xclip";
    ScopedHome home;
    {
        // The program's own settings file, written and closed within this block so that the
        // program reads it at its start.
        DefaultsStore defaults(home.configHome() + QStringLiteral("/Larkspan/Larkspan.ini"));
        // Turns on the connector that the client talks to further down.
        defaults.setValue(QStringLiteral("apiEnabled"), true);
    }
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QStringLiteral(LARKSPAN_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted(5000));
    const QString folder = home.dataHome() + QStringLiteral("/Larkspan");
    const QString historyFile = folder + QStringLiteral("/history.json");
    // Makes one copy and leaves xclip to serve it. The caller owns the process and must end it
    // before using it for another copy. False means only that xclip didn't start.
    auto copy = [](QProcess& xclip, const QByteArray& text) {
        xclip.start(QStringLiteral("xclip"),
                    {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-i")});
        if (!xclip.waitForStarted(3000))
            return false;
        xclip.write(text);
        xclip.waitForBytesWritten(3000);
        xclip.closeWriteChannel();
        return true;
    };
    QProcess warmUp;
    bool ready = false;
    for (int attempt = 0; attempt < 30 && !ready; ++attempt) {
        ASSERT_TRUE(copy(warmUp, QStringLiteral("warm-up copy %1").arg(attempt).toUtf8()));
        ready = waitUntil([&] { return QFile::exists(historyFile); }, 1000);
        // Ended after a successful try too, because copy starts the same QProcess anew on every
        // pass.
        terminate(warmUp);
        warmUp.waitForFinished(3000);
    }
    ASSERT_TRUE(ready) << "the program recorded no copy";

    // A tool registers: the question opens and stays open.
    QProcess tool;
    // A client name that this new home has not approved yet, so even a status request has to be
    // put to the user.
    tool.start(QStringLiteral(LARKSPAN_CLI_PATH),
               {QStringLiteral("--client"), QStringLiteral("tester"), QStringLiteral("status")});
    ASSERT_TRUE(tool.waitForStarted(5000));
    // No input will come, so the tool can't be waiting for any: what it waits for is the answer.
    tool.closeWriteChannel();
    // Here the timeout is the expected result. A tool still running after 3 seconds is the sign
    // that the question is open; one that ended has its errors printed.
    EXPECT_FALSE(tool.waitForFinished(3000)) << tool.readAllStandardError().toStdString();

    QProcess xclip;
    ASSERT_TRUE(copy(xclip, "copied while a question was open"));
    QThread::msleep(700);

    const bool asked = terminate(program);
    ASSERT_TRUE(asked) << "the program ended before it was asked to";
    // Nobody answers the question, so a program that waited for it would run into this limit.
    ASSERT_TRUE(program.waitForFinished(10000)) << "the open question held the program";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    ASSERT_TRUE(tool.waitForFinished(10000));
    // Read after the tool has ended, when its error output is complete. The wording is checked
    // because it is what the tool's user gets to see.
    EXPECT_TRUE(QString::fromUtf8(tool.readAllStandardError())
                    .contains(QStringLiteral("Larkspan quit before you answered. Open it and try again.")));
    terminate(xclip);
    xclip.waitForFinished(3000);

    const std::optional<Vault> found = programVault();
    const Vault* vault = found ? &*found : nullptr;
    DefaultsStore defaults(home.configHome() + QStringLiteral("/Larkspan/test-read.ini"));
    AppSettings settings(defaults, {});
    FakePasteboard board;
    ClipboardStore store(folder, board, vault, Clock::system(), &settings);
    QStringList texts;
    for (const ClipItem& item : store.items())
        texts << item.text;
    EXPECT_TRUE(texts.contains(QStringLiteral("copied while a question was open"))) << texts.join(u'|').toStdString();
}

#include "tst_AppX11.moc"

// With unlocking required, the displays going to sleep (the X server's screen saver, as `xset s
// activate` starts it) lock the history of the running application.
TEST(ProgramTest, DisplaysAsleepLockTheHistory)
{
    if (!haveDisplay() || QStandardPaths::findExecutable(QStringLiteral("xset")).isEmpty())
        GTEST_SKIP() << "needs the test display and xset";
    // True when xset could be run and reported success, so a display that refuses the command
    // fails the test at that step.
    const auto xset = [](const char* command) {
        return QProcess::execute(QStringLiteral("xset"), {QStringLiteral("s"), QString::fromLatin1(command)}) == 0;
    };
    // Starts from a saver that is off, so that the activation below is a real change.
    ASSERT_TRUE(xset("reset"));
    ScopedHome home;
    DefaultsStore defaults(home.configHome() + QStringLiteral("/Larkspan/Larkspan.ini"));
    AppSettings settings(defaults, {});
    settings.setRequireUnlock(true);
    // Clipboard and tray are fakes; the display triggers are the real X11 ones, as they are what
    // this test is about.
    FakePasteboard pasteboard;
    FakeStatusItem tray;
    X11DisplayTriggers displays({}, 200);
    EventLog log(std::nullopt);
    Application::Platform platform(pasteboard, tray, displays, settings, log);
    // Set by hand because the standard folder is worked out once per process and could belong to
    // an earlier test's home.
    platform.paths.application = home.dataHome() + QStringLiteral("/Larkspan");
    platform.paths.config = home.configHome() + QStringLiteral("/Larkspan");
    platform.paths.api = home.dataHome() + QStringLiteral("/Larkspan");
    platform.polling = false;
    Application app(platform);
    app.start();
    app.lock().setLastActive(QDateTime::currentDateTimeUtc()); // just used: open
    // Without this, a history that was due for unlocking from the start could be mistaken for the
    // effect of the displays.
    ASSERT_FALSE(app.lock().needsUnlock());

    ASSERT_TRUE(xset("activate"));
    EXPECT_TRUE(waitUntil([&] { return app.lock().isLocked(); }, 10000));
    // Wakes the shared test display again for the tests that follow.
    ASSERT_TRUE(xset("reset"));
}

// Demonstration mode: the program starts on the sample history in its private folder, runs a
// short stress run, and leaves a report that matches the history it wrote; nothing reaches the
// real application folder. A fallback folder in the temporary folder is gone after the run.
TEST(ProgramTest, DemonstrationStressRunEndsWithAConsistentHistory)
{
    if (!haveDisplay())
        GTEST_SKIP() << "needs the X11 test display";
    ScopedHome home;
    const QString runtime = home.path() + QStringLiteral("/run");
    const QString temp = home.path() + QStringLiteral("/tmp");
    QDir().mkpath(runtime);
    QDir().mkpath(temp);
    // A runtime folder is meant to be open to its owner alone, so this one gets the same
    // permissions as a real one.
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString folder = runtime + QStringLiteral("/larkspan-demo");
    const QString reportPath = folder + QStringLiteral("/stress-report.txt");

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    // Inside the home as well, so that whatever the program puts in its temporary folder can be
    // listed below.
    environment.insert(QStringLiteral("TMPDIR"), temp);
    environment.insert(QStringLiteral("LARKSPAN_DEMO"), QStringLiteral("1"));
    environment.insert(QStringLiteral("LARKSPAN_DEMO_ACTION"), QStringLiteral("stress"));
    environment.insert(QStringLiteral("LARKSPAN_DEMO_STRESS_SECONDS"), QStringLiteral("2"));
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(LARKSPAN_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted(5000));
    // A generous limit for a 2 second run, for slow machines. The result is asserted after the
    // program has ended, so a missing report leaves no process behind.
    const bool reported = waitUntil([&] { return QFile::exists(reportPath); }, 60000);
    terminate(program);
    ASSERT_TRUE(program.waitForFinished(10000));
    ASSERT_TRUE(reported) << "no stress report";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);

    QFile reportFile(reportPath);
    ASSERT_TRUE(reportFile.open(QIODevice::ReadOnly));
    const QString report = QString::fromUtf8(reportFile.readAll());
    // Anchored at both ends, so the report must be this one line and nothing else. The first group
    // is the number of actions, the second the number of entries: "entries now 57" means that the
    // store opened below must hold 57.
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^stress run: \\d+ s, (\\d+) actions, \\d+ ticks, worst main-thread delay "
                                          "\\d+ ms, ticks later than 100 ms: \\d+, entries now (\\d+)\\n$"))
            .match(report);
    ASSERT_TRUE(match.hasMatch()) << report.toStdString();
    EXPECT_GT(match.captured(1).toLongLong(), 0);

    DefaultsStore defaults(home.configHome() + QStringLiteral("/Larkspan/test-read.ini"));
    AppSettings settings(defaults, {});
    FakePasteboard board;
    // Opened without a vault: the demonstration's history has to be readable with no key.
    ClipboardStore store(folder, board, nullptr, Clock::system(), &settings);
    EXPECT_FALSE(store.loadProblem().has_value());
    EXPECT_EQ(store.count(), match.captured(2).toInt());
    for (const ClipItem& item : store.items())
        if (item.imageHash()) {
            // An entry that names a picture must still have its data, so the run may not drop a
            // picture that is in use.
            EXPECT_TRUE(store.imageData(item).has_value());
        }
    EXPECT_FALSE(QFile::exists(home.dataHome() + QStringLiteral("/Larkspan/history.json")));

    // Without a runtime folder of its own the run makes one in the temporary folder and removes it.
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString());
    environment.insert(QStringLiteral("LARKSPAN_DEMO_STRESS_SECONDS"), QStringLiteral("0"));
    QProcess fallback;
    fallback.setProcessChannelMode(QProcess::ForwardedChannels);
    fallback.setProcessEnvironment(environment);
    fallback.start(QStringLiteral(LARKSPAN_PROGRAM), {});
    ASSERT_TRUE(fallback.waitForStarted(5000));
    // Lists the folder afresh at each call, so the same function shows the demonstration's folder
    // while it exists and its absence afterwards.
    const auto demoFolders = [&] {
        return QDir(temp).entryList({QStringLiteral("larkspan-demo-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    };
    const bool made = waitUntil(
        [&] {
            const QStringList found = demoFolders();
            // The emptiness test comes first because first() needs an element.
            return !found.isEmpty()
                   && QFile::exists(temp + QLatin1Char('/') + found.first() + QStringLiteral("/stress-report.txt"));
        },
        60000);
    terminate(fallback);
    ASSERT_TRUE(fallback.waitForFinished(10000));
    // Gives the next check its meaning: an empty list also results when the folder was never made.
    EXPECT_TRUE(made);
    EXPECT_TRUE(demoFolders().isEmpty());
}

// The programs look for their libraries where the system keeps them, never in the folder they are
// started from: a file there named like one of their libraries is not loaded.
TEST(ProgramFilesTest, ALibraryPlantedInTheCurrentFolderIsNotLoaded)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const char* name : {"libQt6Core.so.6", "libQt6Gui.so.6", "libQt6Widgets.so.6", "libQt6Network.so.6",
                             "libcrypto.so.3", "libc.so.6"}) {
        QFile planted(folder.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
        // A loader that picked up one of these files would stop with an error, so a planted name
        // that is used can't go unnoticed.
        planted.write("not a library");
    }
    // Both options make the programs answer and end by themselves, after their libraries have been
    // loaded.
    const std::pair<const char*, QStringList> programs[] = {
        {LARKSPAN_PROGRAM, {QStringLiteral("--version")}},
        {LARKSPAN_CLI_PATH, {QStringLiteral("--help")}},
    };
    for (const auto& [program, arguments] : programs) {
        SCOPED_TRACE(program);
        QProcess run;
        // The planted files matter only because the program runs with their folder as its current
        // one.
        run.setWorkingDirectory(folder.path());
        run.start(QString::fromLocal8Bit(program), arguments);
        ASSERT_TRUE(run.waitForFinished(30000));
        const QString errors = QString::fromLocal8Bit(run.readAllStandardError());
        EXPECT_FALSE(errors.contains(QStringLiteral("error while loading shared libraries"))) << errors.toStdString();
        EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
        // The dynamic loader ends with 127 when it can't load a library. Other codes pass, since
        // this test is only about loading.
        EXPECT_NE(run.exitCode(), 127);
    }
}
