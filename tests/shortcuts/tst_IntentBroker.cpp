#include "IntentsFixture.h"

#include "api/UnixSocket.h"
#include "shortcuts/IntentBroker.h"

#include "fakes/FakePrompter.h"

#include <QCoreApplication>
#include <QFile>

namespace larkspan::test {
namespace {

const QString kEditor = QStringLiteral("/usr/share/code/code");
const QString kTerminal = QStringLiteral("/usr/libexec/gnome-terminal-server");

// The gate: callers are told apart by a fake process table (pid -> origin).
class IntentBrokerTest : public IntentsTest {
protected:
    FakePrompter prompter;
    std::unique_ptr<IntentBroker> broker;
    QHash<qint64, QString> origins{{100, kEditor}, {200, kTerminal}};

    void SetUp() override
    {
        IntentsTest::SetUp();
        prompter.deferred = true;
        broker = std::make_unique<IntentBroker>(*intents, *store, settings, log, prompter, clock);
        broker->setIdentify([this](qint64 pid) -> std::optional<QString> {
            if (origins.contains(pid))
                return origins.value(pid);
            return std::nullopt;
        });
        settings.setApiEnabled(true);
        text(QStringLiteral("latest text"));
    }

    // The reply, once given (it may come later).
    struct Pending {
        std::shared_ptr<std::optional<IntentBusReply>> reply = std::make_shared<std::optional<IntentBusReply>>();
        bool done() const { return reply->has_value(); }
        std::optional<QString> error() const { return (*reply)->error; }
        QString text() const { return std::get<QString>((*reply)->value); }
    };
    // Each process calls over a connection of its own unless the test names another one.
    Pending call(const QString& method, qint64 pid = 100, const QString& text = {}, qint64 number = 0,
                 const QString& connection = {}, bool changed = false)
    {
        Pending p;
        broker->perform(IntentBusCall{method,
                                      text,
                                      number,
                                      {},
                                      pid,
                                      connection.isEmpty() ? QStringLiteral(":1.%1").arg(pid) : connection,
                                      changed},
                        [r = p.reply](IntentBusReply reply) { *r = std::move(reply); });
        return p;
    }
    void approve(int button = 2, int item = 0, bool askEachTime = false)
    {
        ASSERT_FALSE(prompter.pendingChoices.isEmpty());
        prompter.answerPendingChoice(Prompter::Chosen{button, item, askEachTime});
    }
};

TEST_F(IntentBrokerTest, NothingAnswersWhileSharingIsOff)
{
    settings.setApiEnabled(false);
    for (const char* method : {"LatestCopy", "ListShortcuts", "AddToClipboard", "Nonsense"}) {
        const Pending p = call(QString::fromLatin1(method));
        ASSERT_TRUE(p.done());
        EXPECT_EQ(p.error(), QStringLiteral("Turn on \"Share history with other apps\" in Larkspan's Settings first."));
    }
    EXPECT_TRUE(prompter.asked.isEmpty());
}

TEST_F(IntentBrokerTest, AnUnknownProgramIsRefusedWithoutAsking)
{
    const Pending p = call(QStringLiteral("LatestCopy"), 999);
    ASSERT_TRUE(p.done());
    EXPECT_EQ(p.error(), IntentBroker::kUnknownCaller);
    EXPECT_TRUE(prompter.asked.isEmpty());
    EXPECT_EQ(log.entries().first().outcome, QStringLiteral("refused: the calling program is unknown"));
}

TEST_F(IntentBrokerTest, TheFirstCallWaitsForTheUsersApprovalThenWorks)
{
    const Pending first = call(QStringLiteral("LatestCopy"));
    const Pending again = call(QStringLiteral("LatestCopy")); // the same program joins the same question
    EXPECT_FALSE(first.done());
    ASSERT_EQ(prompter.asked.size(), 1);
    EXPECT_EQ(prompter.asked[0].message, QStringLiteral("Allow “code” to use Larkspan's automations?"));
    EXPECT_TRUE(prompter.asked[0].informativeText.endsWith(QStringLiteral("Asked from: ") + kEditor));
    approve();
    ASSERT_TRUE(first.done() && again.done());
    EXPECT_EQ(first.error(), std::nullopt);
    EXPECT_EQ(first.text(), QStringLiteral("latest text"));
    EXPECT_EQ(again.text(), QStringLiteral("latest text"));

    const QList<APIGrant> grants = settings.apiGrants();
    ASSERT_EQ(grants.size(), 1);
    EXPECT_EQ(grants[0].origin, kEditor);
    EXPECT_EQ(grants[0].name, QStringLiteral("code"));
    EXPECT_EQ(grants[0].expiresAt, clock.now().addDays(30));

    // Approved: writes need no more questions; every read is asked about.
    const Pending pause = call(QStringLiteral("PauseRecording"));
    ASSERT_TRUE(pause.done());
    EXPECT_EQ(pause.error(), std::nullopt);
    EXPECT_TRUE(store->isPaused());
    const Pending later = call(QStringLiteral("LatestCopy"));
    EXPECT_FALSE(later.done());
    ASSERT_EQ(prompter.pending.size(), 1);
    EXPECT_EQ(prompter.asked.last().message, QStringLiteral("Let “code” read “Get Latest Copy”?"));
    prompter.answerPending(1);
    ASSERT_TRUE(later.done());
    EXPECT_EQ(later.text(), QStringLiteral("latest text"));
    EXPECT_EQ(log.entries().first().outcome, QStringLiteral("answered"));
}

// The bus names the process that made the connection, once. That process may since have become an
// approved program (exec keeps the id and start time), or have ended and left its id to one while
// a child of it keeps the connection. Here the table already shows the approved program under the
// caller's id: its grant still lets no read through without the user's answer.
TEST_F(IntentBrokerTest, AReadNeverRestsOnTheCallersProcessAlone)
{
    call(QStringLiteral("PauseRecording"));
    approve(); // the editor, for 30 days
    EXPECT_TRUE(prompter.choicesAsked.last().checkBox.isEmpty());
    EXPECT_TRUE(prompter.asked.last().informativeText.contains(QStringLiteral("Larkspan asks you first")));
    ASSERT_EQ(settings.apiGrants().size(), 1);
    EXPECT_TRUE(settings.apiGrants()[0].askEachTime);

    // Another program's connection, recorded under id 300, which the editor now holds.
    origins.insert(300, kEditor);
    for (const char* method : {"LatestCopy", "Search", "CopyNth", "CollectionEntries", "CopySnippet", "SnippetsFor",
                               "SuggestedSnippets", "FindSnippets"}) {
        SCOPED_TRACE(method);
        const qsizetype before = prompter.asked.size();
        const Pending read = call(QString::fromLatin1(method), 300, QStringLiteral("latest"), 1);
        EXPECT_FALSE(read.done());
        ASSERT_EQ(prompter.asked.size(), before + 1);
        EXPECT_TRUE(prompter.asked.last().message.startsWith(QStringLiteral("Let “code” read")));
        prompter.answerPending(0);
        ASSERT_TRUE(read.done());
        EXPECT_EQ(read.error(), QStringLiteral("You chose not to let code read that."));
        clock.advanceSeconds(IntentBroker::kRetrySeconds); // a refused program waits before it asks again
    }
    EXPECT_EQ(pasteboard.string(), std::nullopt); // nothing was copied either
    // A grant the user gave without being asked here (from the connector's settings) is no
    // different.
    QList<APIGrant> grants = settings.apiGrants();
    grants[0].askEachTime = false;
    settings.setApiGrants(grants);
    const Pending read = call(QStringLiteral("LatestCopy"), 300);
    EXPECT_FALSE(read.done());
    prompter.answerPending(0);
    EXPECT_EQ(read.error(), QStringLiteral("You chose not to let code read that."));
}

TEST_F(IntentBrokerTest, RefusedAndUnansweredQuestionsRefuseTheWaitingCalls)
{
    const Pending denied = call(QStringLiteral("PauseRecording"));
    approve(0);
    ASSERT_TRUE(denied.done());
    EXPECT_EQ(denied.error(), QStringLiteral("You chose not to allow code."));
    EXPECT_FALSE(store->isPaused());
    EXPECT_TRUE(settings.apiGrants().isEmpty());

    clock.advanceSeconds(IntentBroker::kRetrySeconds); // a refused program waits before it asks again
    const Pending unanswered = call(QStringLiteral("PauseRecording"));
    clock.advanceSeconds(19.9);
    EXPECT_FALSE(unanswered.done());
    clock.advanceSeconds(0.2);
    ASSERT_TRUE(unanswered.done());
    EXPECT_EQ(unanswered.error(), QStringLiteral("Nobody answered Larkspan's question about code in time. Try again."));
    // The question went with the wait: it is off the screen, no late answer can count, and the
    // next caller is asked at once instead of being told that Larkspan is still waiting.
    EXPECT_EQ(prompter.closed, 1);
    EXPECT_TRUE(prompter.pendingChoices.isEmpty());
    const Pending other = call(QStringLiteral("LatestCopy"), 200);
    EXPECT_FALSE(other.done());
    ASSERT_EQ(prompter.pendingChoices.size(), 1);
    approve(0);
    ASSERT_TRUE(other.done());
    EXPECT_TRUE(other.error()->startsWith(QStringLiteral("You chose not to allow")));
    EXPECT_TRUE(settings.apiGrants().isEmpty());
    EXPECT_FALSE(store->isPaused());
}

TEST_F(IntentBrokerTest, QuittingWhileAskingSaysSo)
{
    const Pending approval = call(QStringLiteral("PauseRecording"));
    ASSERT_EQ(prompter.pendingChoices.size(), 1);
    broker->closeQuestions();
    ASSERT_TRUE(approval.done());
    EXPECT_EQ(approval.error(), QStringLiteral("Larkspan quit before you answered. Open it and try again."));
    EXPECT_EQ(prompter.closed, 1);
    EXPECT_FALSE(broker->isAsking());
    EXPECT_FALSE(store->isPaused());
    EXPECT_TRUE(settings.apiGrants().isEmpty());

    // The same for a read, and for a broker that goes while asking.
    call(QStringLiteral("PauseRecording"));
    approve();
    const Pending read = call(QStringLiteral("LatestCopy"));
    ASSERT_EQ(prompter.pending.size(), 1);
    broker.reset();
    ASSERT_TRUE(read.done());
    EXPECT_EQ(read.error(), QStringLiteral("Larkspan quit before you answered. Open it and try again."));
}

TEST_F(IntentBrokerTest, GrantsBelongToTheirProgramAndExpire)
{
    call(QStringLiteral("LatestCopy"));
    approve(1); // one hour
    const Pending terminal = call(QStringLiteral("LatestCopy"), 200);
    EXPECT_FALSE(terminal.done()); // another program is asked about on its own
    approve(0);
    EXPECT_EQ(terminal.error(), QStringLiteral("You chose not to allow gnome-terminal-server."));

    clock.advanceSeconds(3600);
    const Pending expired = call(QStringLiteral("LatestCopy"));
    EXPECT_FALSE(expired.done());
    EXPECT_TRUE(settings.apiGrants().isEmpty());
}

TEST_F(IntentBrokerTest, LockedHistoryIsRefusedWithTheExactSentenceEvenWhenApproved)
{
    call(QStringLiteral("LatestCopy"));
    approve();
    lockHistory(5);
    const Pending read = call(QStringLiteral("LatestCopy"));
    ASSERT_TRUE(read.done());
    EXPECT_EQ(read.error(), QStringLiteral("Larkspan is locked. Open it and unlock it, then try again."));
    const Pending write = call(QStringLiteral("AddToClipboard"), 100, QStringLiteral("while locked"));
    ASSERT_TRUE(write.done());
    EXPECT_EQ(write.error(), std::nullopt);
}

TEST_F(IntentBrokerTest, ScopeAndAskEveryTimeComeFromTheApproval)
{
    inCollection(QStringLiteral("filed"), QStringLiteral("Work"), 60);
    // Pick list: everything, pinned, then the collections.
    call(QStringLiteral("CopyNth"), 100, {}, 1);
    approve(2, 2, true);
    EXPECT_EQ(settings.apiGrants()[0].scope, APIScope::collection(QStringLiteral("Work")));
    EXPECT_TRUE(settings.apiGrants()[0].askEachTime);
    // The approval answered the first call; the next read asks once more.
    const Pending read = call(QStringLiteral("CopyNth"), 100, {}, 1);
    EXPECT_FALSE(read.done());
    ASSERT_EQ(prompter.pending.size(), 1);
    prompter.answerPending(1);
    ASSERT_TRUE(read.done());
    EXPECT_EQ(read.text(), QStringLiteral("filed"));
    const Pending refused = call(QStringLiteral("LatestCopy"));
    prompter.answerPending(0);
    EXPECT_EQ(refused.error(), QStringLiteral("You chose not to let code read that."));
    // Writing intents are not asked about each time.
    const Pending pause = call(QStringLiteral("PauseRecording"));
    ASSERT_TRUE(pause.done());
    EXPECT_TRUE(store->isPaused());
}

TEST_F(IntentBrokerTest, PhrasesNeedNoApprovalAndUnknownMethodsAreRefused)
{
    const Pending list = call(QStringLiteral("ListShortcuts"), 999);
    ASSERT_TRUE(list.done());
    const auto shortcuts = std::get<QList<IntentBusShortcut>>((*list.reply)->value);
    ASSERT_EQ(shortcuts.size(), 6);
    EXPECT_EQ(shortcuts[1].method, QStringLiteral("LatestCopy"));
    EXPECT_EQ(shortcuts[1].iconName, QStringLiteral("edit-paste"));
    const Pending unknown = call(QStringLiteral("DropTables"));
    EXPECT_EQ(unknown.error(), QStringLiteral("Larkspan doesn't know the request DropTables."));
}

// The same borrowed connection as above (recorded under id 300, which the editor now holds) asks
// to change things: the editor's grant alone lets no change through either. The answer holds for
// that one connection.
TEST_F(IntentBrokerTest, AChangeOverAConnectionNotYetAnsweredForIsAskedAbout)
{
    call(QStringLiteral("LatestCopy"));
    approve(); // the editor, for 30 days, over its connection :1.100
    origins.insert(300, kEditor);
    pasteboard.simulateCopyText(QStringLiteral("on the clipboard"));
    const qsizetype items = store->items().size();
    for (const char* method : {"AddToClipboard", "PauseRecording", "ResumeRecording", "ClearClipboard"}) {
        SCOPED_TRACE(method);
        const qsizetype before = prompter.asked.size();
        const Pending change = call(QString::fromLatin1(method), 300, QStringLiteral("injected"));
        EXPECT_FALSE(change.done());
        ASSERT_EQ(prompter.asked.size(), before + 1);
        EXPECT_EQ(prompter.asked.last().message,
                  QStringLiteral("Let “code” use “") + info(*intentFromMethod(method)).title + QStringLiteral("”?"));
        prompter.answerPending(0);
        ASSERT_TRUE(change.done());
        EXPECT_EQ(change.error(), QStringLiteral("You chose not to let code do that."));
        clock.advanceSeconds(IntentBroker::kRetrySeconds);
    }
    EXPECT_FALSE(store->isPaused());
    EXPECT_EQ(store->items().size(), items);
    EXPECT_EQ(pasteboard.string(), QStringLiteral("on the clipboard"));

    // Allowed once, the connection changes things without further questions; another one is asked.
    const Pending first = call(QStringLiteral("PauseRecording"), 300);
    ASSERT_EQ(prompter.pending.size(), 1);
    prompter.answerPending(1);
    ASSERT_TRUE(first.done());
    EXPECT_EQ(first.error(), std::nullopt);
    EXPECT_TRUE(store->isPaused());
    const qsizetype asked = prompter.asked.size();
    EXPECT_EQ(call(QStringLiteral("ResumeRecording"), 300).error(), std::nullopt);
    EXPECT_FALSE(store->isPaused());
    EXPECT_EQ(prompter.asked.size(), asked);
    const Pending elsewhere = call(QStringLiteral("ClearClipboard"), 300, {}, 0, QStringLiteral(":1.301"));
    EXPECT_FALSE(elsewhere.done());
    EXPECT_EQ(prompter.asked.size(), asked + 1);
}

// A program that execs into an approved one, is started with a library preloaded, or is handed an
// approved program's connection is asked about under that program's name: every question about a
// bus caller says that the program holding the connection cannot be checked. Each question keeps
// its own text before it.
TEST_F(IntentBrokerTest, EveryQuestionAboutABusCallerSaysWhoHoldsTheConnectionIsUnchecked)
{
    const QString caveat = QStringLiteral(
        "Larkspan can't check which program really holds this connection: another program can start as this one or "
        "be handed its connection, and is then asked about under its name.");
    EXPECT_EQ(IntentBroker::kHolderUnchecked, caveat);

    // The approval.
    const Pending approval = call(QStringLiteral("ClearClipboard"));
    ASSERT_EQ(prompter.asked.size(), 1);
    EXPECT_EQ(prompter.asked[0].message, QStringLiteral("Allow “code” to use Larkspan's automations?"));
    EXPECT_EQ(prompter.asked[0].informativeText,
              QStringLiteral("It will be able to add text to your history, pause and resume recording and clear the "
                             "clipboard; Larkspan asks you before its first such change over each new connection. "
                             "Each time it wants to read your copied text or snippets, or copy an entry, Larkspan asks "
                             "you first. It never sees hidden secrets, pictures or files.\n\nOnly allow programs you "
                             "set up yourself. You can change or remove it any time in Larkspan's Settings.\n\n")
                  + caveat + QStringLiteral("\n\nAsked from: ") + kEditor);
    approve();
    ASSERT_TRUE(approval.done());

    // A read, and the first change over another connection.
    const struct {
        const char* method;
        QString message;
        QString before;
    } questions[] = {
        {"LatestCopy", QStringLiteral("Let “code” read “Get Latest Copy”?"),
         QStringLiteral("Nothing is shown here, and nothing leaves your computer except through that app.")},
        {"PauseRecording", QStringLiteral("Let “code” use “Pause Clipboard Recording”?"),
         QStringLiteral("Larkspan asks once for each connection a program opens to it. While this one lasts, the "
                        "program may add text to your history, pause and resume recording and clear the clipboard "
                        "without asking again.")},
    };
    for (const auto& question : questions) {
        SCOPED_TRACE(question.method);
        const Pending p = call(QString::fromLatin1(question.method), 100, {}, 0, QStringLiteral(":1.500"));
        ASSERT_EQ(prompter.pending.size(), 1);
        EXPECT_EQ(prompter.asked.last().message, question.message);
        EXPECT_EQ(prompter.asked.last().informativeText, question.before + QStringLiteral("\n\n") + caveat);
        prompter.answerPending(1);
        ASSERT_TRUE(p.done());
        EXPECT_EQ(p.error(), std::nullopt);
    }
}

// The bus layer found the connection's process changed since the connection was made (a program
// that became another one, or an id another process holds now): every call is refused at once,
// and the program the process is now is neither asked about nor named.
TEST_F(IntentBrokerTest, ACallerWhoseProcessChangedIsRefusedWithoutAQuestion)
{
    call(QStringLiteral("PauseRecording"));
    approve();
    ASSERT_TRUE(store->isPaused());
    const qsizetype asked = prompter.asked.size();
    for (const char* method : {"ResumeRecording", "ClearClipboard", "AddToClipboard", "LatestCopy", "CopySnippet"}) {
        SCOPED_TRACE(method);
        const Pending p = call(QString::fromLatin1(method), 100, QStringLiteral("x"), 1, {}, true);
        ASSERT_TRUE(p.done());
        EXPECT_EQ(p.error(), IntentBroker::kProcessChanged);
        EXPECT_FALSE(p.error()->contains(QStringLiteral("code")));
        EXPECT_EQ(log.entries().first().outcome,
                  QStringLiteral("refused: the connection's process is not the one that opened it"));
    }
    EXPECT_EQ(prompter.asked.size(), asked);
    EXPECT_TRUE(store->isPaused());
}

// One question at a time: a program that lets its question run out, or is refused, waits before
// it may ask again, so the others get their turn.
TEST_F(IntentBrokerTest, AProgramWhoseQuestionRanOutOrWasRefusedWaitsItsTurn)
{
    call(QStringLiteral("LatestCopy"));
    clock.advanceSeconds(IntentBroker::kPromptSeconds);
    ASSERT_FALSE(broker->isAsking());
    const Pending again = call(QStringLiteral("LatestCopy"));
    ASSERT_TRUE(again.done());
    EXPECT_EQ(again.error(), QStringLiteral("Larkspan asked you about code a moment ago. Try again in a minute."));
    EXPECT_EQ(prompter.asked.size(), 1);
    // The slot is free for another program.
    const Pending terminal = call(QStringLiteral("LatestCopy"), 200);
    EXPECT_FALSE(terminal.done());
    ASSERT_EQ(prompter.pendingChoices.size(), 1);
    approve();
    EXPECT_EQ(terminal.text(), QStringLiteral("latest text"));
    // A refused read holds its program back the same way.
    const Pending read = call(QStringLiteral("LatestCopy"), 200);
    prompter.answerPending(0);
    EXPECT_EQ(read.error(), QStringLiteral("You chose not to let gnome-terminal-server read that."));
    EXPECT_TRUE(call(QStringLiteral("LatestCopy"), 200).error()->contains(QStringLiteral("a moment ago")));
    // Once the wait is over the program is asked again.
    clock.advanceSeconds(IntentBroker::kRetrySeconds - 1);
    EXPECT_TRUE(call(QStringLiteral("LatestCopy"), 100).done());
    clock.advanceSeconds(1);
    EXPECT_FALSE(call(QStringLiteral("LatestCopy"), 100).done());
    EXPECT_EQ(prompter.pendingChoices.size(), 1);
}

// A program run from memory (memfd) or from a deleted file has no path worth showing: the
// question names its process.
TEST_F(IntentBrokerTest, AProgramWithoutAFileIsNamedByItsProcess)
{
    const QString memory = QStringLiteral("/memfd:sealed-3f2a (deleted)");
    origins.insert(400, memory);
    broker->setProcessName(
        [](qint64 pid, const QString&) { return pid == 400 ? QStringLiteral("helper") : QString(); });
    const Pending p = call(QStringLiteral("PauseRecording"), 400);
    ASSERT_EQ(prompter.asked.size(), 1);
    EXPECT_EQ(prompter.asked[0].message, QStringLiteral("Allow “helper” to use Larkspan's automations?"));
    EXPECT_TRUE(prompter.asked[0].informativeText.endsWith(
        QStringLiteral("Asked from: the process “helper”, whose program is not a file on disk")))
        << prompter.asked[0].informativeText.toStdString();
    EXPECT_FALSE(prompter.asked[0].informativeText.contains(QStringLiteral("memfd")));
    approve();
    ASSERT_TRUE(p.done());
    EXPECT_EQ(settings.apiGrants()[0].origin, memory); // still held to that origin

    struct Case {
        const char* origin;
        bool fileless;
    };
    for (const Case& c : {Case{"/usr/bin/python3", false}, Case{"/memfd:x (deleted)", true},
                          Case{"/home/u/tool (deleted)", true}, Case{"anon_inode:[x]", true}}) {
        SCOPED_TRACE(c.origin);
        EXPECT_EQ(UnixSocket::isFilelessPath(QString::fromLatin1(c.origin)), c.fileless);
    }
    QFile comm(QStringLiteral("/proc/self/comm"));
    ASSERT_TRUE(comm.open(QIODevice::ReadOnly));
    EXPECT_EQ(IntentBroker::processNameOf(QCoreApplication::applicationPid(), UnixSocket::ownProcessPath()),
              QString::fromUtf8(comm.readAll()).trimmed());
}

TEST_F(IntentBrokerTest, TheOriginRuleNamesRealProcesses)
{
    EXPECT_EQ(IntentBroker::originOf(0), std::nullopt);
    EXPECT_EQ(IntentBroker::originOf(1), std::nullopt);
    EXPECT_EQ(IntentBroker::originOf(-5), std::nullopt);
}

} // namespace
} // namespace larkspan::test
