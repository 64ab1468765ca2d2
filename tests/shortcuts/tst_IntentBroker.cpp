#include "IntentsFixture.h"

#include "shortcuts/IntentBroker.h"

#include "fakes/FakePrompter.h"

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
    Pending call(const QString& method, qint64 pid = 100, const QString& text = {}, qint64 number = 0)
    {
        Pending p;
        broker->perform(IntentBusCall{method, text, number, {}, pid},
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

TEST_F(IntentBrokerTest, TheOriginRuleNamesRealProcesses)
{
    EXPECT_EQ(IntentBroker::originOf(0), std::nullopt);
    EXPECT_EQ(IntentBroker::originOf(1), std::nullopt);
    EXPECT_EQ(IntentBroker::originOf(-5), std::nullopt);
}

} // namespace
} // namespace larkspan::test
