/*
 * Drives a live DBusIntentService on the session bus from separate processes and checks what each
 * caller gets back: a value, an error sentence, or a question to the user first. The service runs
 * inside the test process, so a test starts its caller, keeps the event loop turning, answers the
 * question the fake prompter holds, and only then collects the caller's output. Calls pass from
 * the bus through the service to the broker, which identifies the caller by process id and acts on
 * the fixture's store and pasteboard. A second fixture replaces gdbus with a helper that turns
 * into another program between connecting and calling, with its answers coming back through a
 * file.
 */
#include "api/UnixSocket.h"
#include "platform/linux/DBusIntentService.h"
#include "shortcuts/IntentBroker.h"

#include "fakes/FakePrompter.h"
#include "shortcuts/IntentsFixture.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace larkspan::test {
namespace {

// The intents over the real session bus of the test session, called by gdbus and dbus-send as
// separate programs. Only gdbus (and sleep, for the caller that becomes it) counts as a known
// program here; the bus's own answer about the caller's process is what tells them apart.
class DBusIntentServiceTest : public IntentsTest {
protected:
    FakePrompter prompter;
    // The service is built on a reference to the broker, and the broker on one to the prompter.
    // Members are destroyed in reverse order of declaration, so this order lets each user go
    // before what it uses.
    std::unique_ptr<IntentBroker> broker;
    std::unique_ptr<DBusIntentService> service;
    // The process id keeps two test processes on one session bus from asking for the same name.
    const QString name = QStringLiteral("com.maplestridedigital.Larkspan.t%1").arg(QCoreApplication::applicationPid());
    // Process ids the broker asked to have identified, in order of asking.
    QList<qint64> callers;

    void SetUp() override
    {
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "no session bus (run under scripts/env-session)";
        IntentsTest::SetUp();
        // Questions stay open until a test answers them: the approval of a program appears in
        // pendingChoices, the question about a single call in pending.
        prompter.deferred = true;
        broker = std::make_unique<IntentBroker>(*intents, *store, settings, log, prompter, clock);
        // Returning nullopt makes the caller an unknown program, which the broker refuses without
        // asking, as dbus-send finds out below.
        broker->setIdentify([this](qint64 pid) -> std::optional<QString> {
            callers.append(pid);
            const auto path = UnixSocket::processPath(pid_t(pid));
            if (path
                && QStringList{QStringLiteral("gdbus"), QStringLiteral("sleep")}.contains(QFileInfo(*path).fileName()))
                return *path;
            return std::nullopt;
        });
        service = std::make_unique<DBusIntentService>(*broker, QDBusConnection::sessionBus(), name);
        ASSERT_TRUE(service->registerOnBus()) << service->lastError().toStdString();
        // With this off, calls end in the kTurnedOff error instead of reaching the checks under
        // test.
        settings.setApiEnabled(true);
    }

    struct Result {
        // Stands for a process whose exit code was never collected.
        int exitCode = -1;
        QString out;
        QString err;
    };

    // Starts gdbus; the test keeps serving the bus (and answering questions) while it runs.
    std::unique_ptr<QProcess> start(const QString& method, const QStringList& args)
    {
        // Returns while gdbus is still running, because a blocked call cannot finish until the
        // test has answered its question. The caller owns the process and passes it to finish().
        auto gdbus = std::make_unique<QProcess>();
        gdbus->start(QStringLiteral("gdbus"),
                     QStringList{QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"), name,
                                 QStringLiteral("--object-path"), QString::fromLatin1(DBusIntentService::objectPath),
                                 QStringLiteral("--method"),
                                 QStringLiteral("com.maplestridedigital.Larkspan.Intents1.") + method}
                         + args);
        return gdbus;
    }
    static Result finish(QProcess& process)
    {
        // Waits by turning this process's event loop. A blocking QProcess wait would stall the
        // service too, and gdbus would never get its reply.
        EXPECT_TRUE(waitUntil([&] { return process.state() == QProcess::NotRunning; }, 20000));
        // Trimming drops the newline gdbus prints last, so tests can compare the output exactly.
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()).trimmed(),
                QString::fromUtf8(process.readAllStandardError()).trimmed()};
    }
    // For calls that raise no question. If one came up, nobody would answer it and finish() would
    // run into its 20-second limit. The temporary process lives until the full expression ends, so
    // it outlasts finish().
    Result call(const QString& method, const QStringList& args = {}) { return finish(*start(method, args)); }

    // Answers the approval of a program, not the question about one call. Button 2 allows it and
    // button 0 refuses.
    void approveWhenAsked(int button = 2, int item = 0)
    {
        ASSERT_TRUE(waitUntil([&] { return !prompter.pendingChoices.isEmpty(); }, 20000));
        prompter.answerPendingChoice(Prompter::Chosen{button, item, false});
    }

    void approveGdbus()
    {
        // Spends the approval on a throwaway read, so later calls in the test meet only their own
        // questions or refusals. It leaves one entry in prompter.asked.
        auto first = start(QStringLiteral("LatestCopy"), {});
        approveWhenAsked();
        finish(*first);
    }
    // A call the user is asked about (a read, or the first change over a new connection), and
    // allows once.
    Result read(const QString& method, const QStringList& args = {})
    {
        auto process = start(method, args);
        EXPECT_TRUE(waitUntil([&] { return !prompter.pending.isEmpty(); }, 20000));
        // If no question came, the expectation above has already failed. Skipping the answer still
        // lets finish() collect what gdbus said. Button 1 allows the call, 0 refuses it.
        if (!prompter.pending.isEmpty())
            prompter.answerPending(1);
        return finish(*process);
    }
};

TEST_F(DBusIntentServiceTest, AnApprovedCallerReadsAndWrites)
{
    text(QStringLiteral("older"), 60);
    text(QStringLiteral("newest copy"), 1);
    auto waiting = start(QStringLiteral("LatestCopy"), {});
    approveWhenAsked();
    const Result first = finish(*waiting);
    EXPECT_EQ(first.exitCode, 0) << first.err.toStdString();
    EXPECT_EQ(first.out, QStringLiteral("('newest copy',)"));
    // The caller was named by its own process.
    ASSERT_FALSE(callers.isEmpty());
    EXPECT_GT(callers.last(), 1);

    // The search ignores case: COPY finds "newest copy", while "older" does not contain the word.
    EXPECT_EQ(read(QStringLiteral("Search"), {QStringLiteral("COPY"), QStringLiteral("5")}).out,
              QStringLiteral("(['newest copy'],)"));
    // Each gdbus call is a connection of its own: its change is asked about too.
    EXPECT_EQ(read(QStringLiteral("AddToClipboard"), {QStringLiteral("from the bus")}).exitCode, 0);
    EXPECT_EQ(store->items().at(0).text, QStringLiteral("from the bus"));
    EXPECT_EQ(pasteboard.string(), QStringLiteral("from the bus"));
    EXPECT_EQ(read(QStringLiteral("PauseRecording")).out, QStringLiteral("()"));
    EXPECT_TRUE(store->isPaused());
    // Positions count from 1, newest first: "from the bus" is 1, "newest copy" 2 and "older" 3.
    // Paused recording does not stop reads.
    EXPECT_EQ(read(QStringLiteral("CopyNth"), {QStringLiteral("3")}).out, QStringLiteral("('older',)"));
    // The approval, then one question per call.
    EXPECT_EQ(prompter.asked.size(), 5);

    // The history has only three text items, so the call fails after the user has allowed it.
    // gdbus then exits with a nonzero code and prints the D-Bus error name and sentence on stderr.
    const Result missing = read(QStringLiteral("CopyNth"), {QStringLiteral("9")});
    EXPECT_NE(missing.exitCode, 0);
    EXPECT_TRUE(missing.err.contains(QStringLiteral("com.maplestridedigital.Larkspan.Error.Failed")));
    EXPECT_TRUE(missing.err.contains(QStringLiteral("There's no text item at number 9."))) << missing.err.toStdString();
}

TEST_F(DBusIntentServiceTest, RefusedCallersGetTheSentenceAsAnError)
{
    text(QStringLiteral("secret-free text"));
    // Refused by the user.
    auto waiting = start(QStringLiteral("LatestCopy"), {});
    approveWhenAsked(0);
    const Result denied = finish(*waiting);
    EXPECT_TRUE(denied.err.contains(QStringLiteral("You chose not to allow gdbus."))) << denied.err.toStdString();
    EXPECT_FALSE(denied.out.contains(QStringLiteral("secret-free")));

    // A program the origin rule cannot name is refused without a question.
    QProcess send;
    // dbus-send is not among the file names the identify callback accepts, so it comes back as
    // nullopt.
    send.start(QStringLiteral("dbus-send"),
               {QStringLiteral("--session"), QStringLiteral("--print-reply"), QStringLiteral("--dest=") + name,
                QString::fromLatin1(DBusIntentService::objectPath),
                QStringLiteral("com.maplestridedigital.Larkspan.Intents1.LatestCopy")});
    const Result unknown = finish(send);
    EXPECT_NE(unknown.exitCode, 0);
    EXPECT_TRUE(unknown.err.contains(IntentBroker::kUnknownCaller)) << unknown.err.toStdString();
    // Still the single question about gdbus; dbus-send added none.
    EXPECT_EQ(prompter.asked.size(), 1);

    // Sharing off.
    settings.setApiEnabled(false);
    const Result off = call(QStringLiteral("ClearClipboard"));
    EXPECT_TRUE(off.err.contains(IntentBroker::kTurnedOff)) << off.err.toStdString();
}

TEST_F(DBusIntentServiceTest, ALockedHistoryIsRefusedWithTheExactSentence)
{
    text(QStringLiteral("hidden"));
    // Approved before the lock, so the refusal below comes from the lock and not from a missing
    // approval.
    approveGdbus();
    lockHistory(0);
    const Result locked = call(QStringLiteral("LatestCopy"));
    EXPECT_NE(locked.exitCode, 0);
    EXPECT_TRUE(locked.err.contains(
        QStringLiteral("Larkspan asks for your password every time, so other apps and automations can't read your "
                       "history. To use them, choose a longer time for “Ask again” in Larkspan's Settings › Privacy.")))
        << locked.err.toStdString();
    EXPECT_FALSE(locked.out.contains(QStringLiteral("hidden")));
}

TEST_F(DBusIntentServiceTest, SnippetQueriesAndPhrases)
{
    snippets->importSnippets(
        {Snippet{QUuid::createUuid(), QStringLiteral(";sig"), QStringLiteral("Regards"), std::nullopt},
         Snippet{QUuid::createUuid(), QStringLiteral(";addr"), QStringLiteral("1 Main St"), QStringLiteral("Work")}});
    // The store holds its starter snippets too: take the two imported here by their keywords.
    const auto byKeyword = [&](const QString& keyword) -> std::optional<Snippet> {
        for (const Snippet& one : snippets->items())
            if (one.keyword == keyword)
                return one;
        return std::nullopt;
    };
    // Checked here because the next two lines dereference the optionals.
    ASSERT_TRUE(byKeyword(QStringLiteral(";sig")) && byKeyword(QStringLiteral(";addr")));
    const Snippet sig = *byKeyword(QStringLiteral(";sig"));
    const Snippet addr = *byKeyword(QStringLiteral(";addr"));
    approveGdbus();
    // Ids cross the bus in upper case without braces, while QUuid::toString gives lower case.
    const QString sigId = sig.id.toString(QUuid::WithoutBraces).toUpper();
    const QString addrId = addr.id.toString(QUuid::WithoutBraces).toUpper();
    EXPECT_EQ(read(QStringLiteral("FindSnippets"), {QStringLiteral("work")}).out,
              QStringLiteral("([('%1', ';addr', 'Work')],)").arg(addrId));
    // Asked for addr, junk and sig, the service answers sig, then addr: the reply does not follow
    // the order of the request, and an id that matches nothing is dropped without an error. A
    // snippet with no collection gets an empty string.
    EXPECT_EQ(read(QStringLiteral("SnippetsFor"), {QStringLiteral("['%1', 'junk', '%2']").arg(addrId, sigId)}).out,
              QStringLiteral("([('%1', ';sig', ''), ('%2', ';addr', 'Work')],)").arg(sigId, addrId));
    EXPECT_EQ(read(QStringLiteral("CopySnippet"), {sigId}).out, QStringLiteral("('Regards',)"));
    EXPECT_EQ(pasteboard.string(), QStringLiteral("Regards"));
    const Result phrases = call(QStringLiteral("ListShortcuts"));
    EXPECT_TRUE(
        phrases.out.startsWith(QStringLiteral("([('CopySnippet', 'Copy snippet', ['Copy {snippet} with Larkspan'")))
        << phrases.out.toStdString();
    // Each shortcut is a tuple that opens with (' while its phrase list opens with [' and is not
    // counted, so this counts six shortcuts.
    EXPECT_EQ(phrases.out.count(QStringLiteral("('")), 6);
}

// A caller that was never approved connects, then execs an approved program (the process the bus
// recorded for its connection now is that program) while its child calls over the connection.
class DBusIntentExecTest : public DBusIntentServiceTest {
protected:
    QTemporaryDir dir;
    // The helper's answers arrive here, since the process the test started has become sleep by
    // then.
    QString answerFile;
    QProcess caller;

    void SetUp() override
    {
        // GTEST_SKIP in the base returns only from the base's SetUp, so the skip has to be checked
        // again before going on without a service.
        DBusIntentServiceTest::SetUp();
        if (IsSkipped())
            return;
        // Follows symbolic links to the real file, and is empty when sleep is not installed.
        const QString sleep = QFileInfo(QStandardPaths::findExecutable(QStringLiteral("sleep"))).canonicalFilePath();
        ASSERT_FALSE(sleep.isEmpty());
        APIGrant grant;
        grant.name = QStringLiteral("sleep");
        // Only the hash is kept. The token itself is dropped, as nothing here presents it.
        grant.tokenHash = APIGrant::hash(*APIGrant::makeToken());
        // Both times come from the clock the broker was given, so the grant is current from the
        // broker's point of view.
        grant.createdAt = clock.now();
        grant.expiresAt = clock.now().addDays(30);
        grant.origin = sleep;
        settings.setApiGrants({grant});
        answerFile = dir.filePath(QStringLiteral("answer"));
    }
    void TearDown() override
    {
        // The caller would otherwise sleep on for up to a minute. When SetUp skipped and nothing
        // was started, both calls do nothing.
        caller.kill();
        caller.waitForFinished();
        DBusIntentServiceTest::TearDown();
    }
    // `calls` as intent_exec_caller takes them; the caller then becomes sleep.
    void start(const QString& calls)
    {
        // Calls before the semicolon are made before the exec and those after it afterwards,
        // separated by commas: ";LatestCopy" makes none before. Sleeping 60 seconds keeps the
        // process alive under its new program while the calls are answered.
        caller.start(QStringLiteral(LARKSPAN_BINARY_DIR "/tests/platform/intent_exec_caller"),
                     {name, answerFile, calls, QStringLiteral("sleep"), QStringLiteral("60")});
        ASSERT_TRUE(caller.waitForStarted());
    }
    // The file's presence alone counts as the answer, and answers() then reads it once, so it has
    // to appear with its lines already in it.
    bool answered() const { return QFile::exists(answerFile); }
    QStringList answers()
    {
        EXPECT_TRUE(waitUntil([&] { return answered(); }, 60000));
        QFile answer(answerFile);
        if (!answer.open(QIODevice::ReadOnly))
            return {};
        // One line per call, starting with "reply:" or "error:". Empty parts are skipped so that a
        // final newline adds no extra answer.
        return QString::fromUtf8(answer.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
};

TEST_F(DBusIntentExecTest, ACallerThatBecameAnApprovedProgramIsStillAskedBeforeAnyRead)
{
    text(QStringLiteral("private entry"));
    start(QStringLiteral(";LatestCopy"));
    // Ends on a question or on an answer, so a call let through without asking fails at the next
    // line instead of using up the whole minute.
    ASSERT_TRUE(waitUntil([&] { return !prompter.pending.isEmpty() || answered(); }, 60000));
    ASSERT_FALSE(prompter.pending.isEmpty()) << "answered without asking";
    // The question names sleep, the program the process is now. The grant from SetUp does not
    // spare it the question.
    EXPECT_EQ(prompter.asked.last().message, QStringLiteral("Let “sleep” read “Get Latest Copy”?"));
    prompter.answerPending(0);
    EXPECT_EQ(answers(), QStringList{QStringLiteral("error:You chose not to let sleep read that.")});
}

TEST_F(DBusIntentExecTest, ACallerThatBecameAnApprovedProgramIsAskedBeforeAnyChange)
{
    pasteboard.simulateCopyText(QStringLiteral("on the clipboard"));
    start(QStringLiteral(";PauseRecording"));
    ASSERT_TRUE(waitUntil([&] { return !prompter.pending.isEmpty() || answered(); }, 60000));
    ASSERT_FALSE(prompter.pending.isEmpty()) << "changed without asking";
    EXPECT_EQ(prompter.asked.last().message, QStringLiteral("Let “sleep” use “Pause Clipboard Recording”?"));
    prompter.answerPending(0);
    EXPECT_EQ(answers(), QStringList{QStringLiteral("error:You chose not to let sleep do that.")});
    EXPECT_FALSE(store->isPaused());
}

// The same caller calls once before the exec: the process is marked then, and after the exec it is
// refused without a question that would name the program it became.
TEST_F(DBusIntentExecTest, ACallerThatBecameAnotherProgramAfterItsFirstCallIsRefused)
{
    pasteboard.simulateCopyText(QStringLiteral("on the clipboard"));
    // One call before the exec and three after it, hence four answers.
    start(QStringLiteral("ListShortcuts;PauseRecording,ClearClipboard,LatestCopy"));
    const QStringList said = answers();
    ASSERT_EQ(said.size(), 4) << said.join(u'|').toStdString();
    EXPECT_EQ(said[0], QStringLiteral("reply:"));
    for (const QString& line : said.mid(1))
        EXPECT_EQ(line, QStringLiteral("error:") + IntentBroker::kProcessChanged);
    // Covers the first call as well: ListShortcuts is answered without a question.
    EXPECT_TRUE(prompter.asked.isEmpty());
    EXPECT_FALSE(store->isPaused());
    EXPECT_EQ(pasteboard.string(), QStringLiteral("on the clipboard"));
}

} // namespace
} // namespace larkspan::test
