/*
 * Drives a DemoScript with a manually advanced clock and checks what it leaves in the clipboard
 * store, the paste statistics, the paste context, the proposal queue and the recorded requests. A
 * test fills in an Environment, builds the script through the fixture, starts it and moves the
 * clock on; the script acts once its two-second start delay has passed. Scripts built in one test
 * share the same store and recorder, so tests with several rounds reseed or clear where the next
 * round needs a known state.
 */
#include "DemoFixture.h"

#include "connector/ProposalQueue.h"
#include "demo/DemoScript.h"
#include "pasting/PasteContext.h"
#include "pasting/PasteStats.h"

#include <QSignalSpy>

using namespace larkspan;
using namespace larkspan::test;

class DemoScriptTest : public DemoTest {
protected:
    // Gives each test eight entries to begin with, the first two pinned. The expected counts rest
    // on this, and so does index 2 as the place where a newly added entry is looked for.
    DemoScriptTest() { seedSamples(); }

    std::unique_ptr<DemoScript> script(DemoScript::Environment environment)
    {
        // The report goes into the test's folder under the name that the stress test opens
        // afterwards, so both places must change together.
        return std::make_unique<DemoScript>(
            DemoScript::Services{store, settings, events, clock, stats, context, proposals, nullptr, nullptr,
                                 folder() + QStringLiteral("/stress-report.txt"), nullptr},
            std::move(environment));
    }

    static DemoScript::Environment action(const QString& name)
    {
        DemoScript::Environment environment;
        environment.action = name;
        return environment;
    }

    // Starts the script and lets it run to its end (at most `seconds`).
    void runToEnd(DemoScript& s, double seconds = 10)
    {
        // A failed ASSERT leaves this helper but not the test that called it, so the test's own
        // checks still run afterwards.
        ASSERT_TRUE(s.start());
        clock.advanceSeconds(seconds);
        EXPECT_FALSE(s.isRunning());
    }

    // Keeps the order in which the statistics hold the events; the offer test relies on it when it
    // matches the k-th event to a day.
    QList<PasteStats::Event> eventsFor(const QUuid& id) const
    {
        QList<PasteStats::Event> found;
        for (const PasteStats::Event& event : stats.events())
            if (event.id == id)
                found << event;
        return found;
    }

    // Returns the first match in the store's order, with a case-sensitive comparison of the start
    // of the text.
    std::optional<ClipItem> withText(const QString& start) const
    {
        for (const ClipItem& item : store.items())
            if (item.text.startsWith(start))
                return item;
        return std::nullopt;
    }

    PasteStats stats;
    PasteContext context;
    ProposalQueue proposals;
};

TEST_F(DemoScriptTest, NothingToDoStartsNothing)
{
    auto s = script({});
    EXPECT_FALSE(s->start());
    // A refused start must not leave a timer behind that would act later.
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(DemoScriptTest, OnlyAQueryReachesTheWindowAfterTwoSeconds)
{
    DemoScript::Environment environment;
    environment.query = QStringLiteral("flight");
    auto s = script(environment);
    QSignalSpy finished(s.get(), &DemoScript::finished);
    ASSERT_TRUE(s->start());
    EXPECT_FALSE(s->start()); // once
    // Stops one millisecond short of the delay and then adds that millisecond, which pins the
    // moment of the request exactly.
    clock.advance(Clock::Duration(DemoScript::startDelayMs - 1));
    EXPECT_TRUE(recorder.seen.isEmpty());
    clock.advance(Clock::Duration(1));
    EXPECT_EQ(recorder.seen, QStringList{QStringLiteral("drive:flight")});
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(store.count(), 8);
    EXPECT_TRUE(stats.events().isEmpty());
}

TEST_F(DemoScriptTest, SuggestionSeedingGivesThreeFourAndFivePastesInTheTerminal)
{
    DemoScript::Environment environment;
    environment.suggest = true;
    auto s = script(environment);
    // Pastes are dated from the moment the script acts, not from start(), so the delay is added.
    // It has to be computed before runToEnd() moves the clock.
    const QDateTime ranAt = clock.now().addMSecs(DemoScript::startDelayMs);
    runToEnd(*s);
    EXPECT_EQ(context.bundleID(), DemoScript::terminalApp);
    EXPECT_EQ(context.appName(), QStringLiteral("Terminal"));
    // The usable entries in the store's order: the code line, the reply, the link (the key is a secret).
    const QStringList starts = {QStringLiteral("func "), QStringLiteral("Thanks for reaching out"),
                                QStringLiteral("https://")};
    for (int j = 0; j < starts.size(); ++j) {
        SCOPED_TRACE(j);
        const QList<PasteStats::Event> found = eventsFor(withText(starts[j])->id);
        // The position in the list sets the number of pastes: j = 0 gives 3, j = 1 gives 4 and j =
        // 2 gives 5.
        ASSERT_EQ(found.size(), j + 3);
        for (const PasteStats::Event& event : found) {
            EXPECT_EQ(event.app, DemoScript::terminalApp);
            // Each paste lies a whole number of days before the run, and the limit below grows
            // with the count: three pastes reach back at most 2 days, five at most 4.
            EXPECT_EQ(event.date.secsTo(ranAt) % DemoScript::daySeconds, 0);
            EXPECT_LE(event.date.secsTo(ranAt), (j + 2) * DemoScript::daySeconds);
        }
    }
    // The total of 12 shows that no other entry, the secret key included, was given a paste.
    EXPECT_EQ(stats.events().size(), 3 + 4 + 5);
}

TEST_F(DemoScriptTest, SimpleActionsAndTheirEffects)
{
    // One action with the state expected after it. An unknown name still starts and finishes like
    // the others, but changes nothing.
    struct Case {
        QString action;
        int count;         // entries afterwards
        QStringList seen;  // requests to the window and the core
        QString goneStart; // an entry that is gone afterwards (empty: none)
    };
    const QList<Case> cases = {
        {QStringLiteral("type"), 8, {QStringLiteral("type:") + DemoScript::typedText}, {}},
        {QStringLiteral("delete"), 7, {}, QStringLiteral("https://")}, // the newest unpinned entry
        {QStringLiteral("clear"), 2, {}, QStringLiteral("Lunch with")},
        {QStringLiteral("Offer"), 8, {}, {}}, // names are case-sensitive
        {QStringLiteral("dance"), 8, {}, {}},
        {QString(), 8, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action.toStdString());
        // Deleting and clearing shrink the store, so each round needs the eight samples back
        // before its count means anything.
        seedSamples();
        recorder.seen.clear();
        auto s = script(action(c.action));
        runToEnd(*s);
        EXPECT_EQ(store.count(), c.count);
        EXPECT_EQ(recorder.seen, c.seen);
        if (!c.goneStart.isEmpty()) {
            EXPECT_FALSE(withText(c.goneStart).has_value());
        }
        EXPECT_TRUE(stats.events().isEmpty());
    }
    // Clearing keeps the pinned entries, and the deletion can be undone as the user's can.
    EXPECT_TRUE(store.at(0).pinned && store.at(1).pinned);
}

TEST_F(DemoScriptTest, OfferRecordsFourMailPastesOfTheReplyAndAnnouncesIt)
{
    QSignalSpy changes(&store, &ClipboardStore::itemsChanged);
    auto s = script(action(QStringLiteral("offer")));
    const QDateTime ranAt = clock.now().addMSecs(DemoScript::startDelayMs);
    runToEnd(*s);
    const QList<PasteStats::Event> found = eventsFor(withText(QStringLiteral("Thanks for reaching out"))->id);
    ASSERT_EQ(found.size(), 4);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(found[k].app, DemoScript::mailApp);
        // Event k lies exactly k days before the run: the first at the run itself, the fourth 3
        // days earlier.
        EXPECT_EQ(found[k].date.secsTo(ranAt), k * DemoScript::daySeconds);
    }
    EXPECT_GE(changes.count(), 1);

    // Generated entries hold no reply: nothing is recorded.
    DemoData::seed(store, clock.now(), 5);
    auto again = script(action(QStringLiteral("offer")));
    runToEnd(*again);
    // The statistics still hold the four pastes of the first run, so an unchanged total means that
    // the second run added none.
    EXPECT_EQ(stats.events().size(), 4);
}

TEST_F(DemoScriptTest, SimilarWaitsFortySecondsForAnIndexThatHasNothing)
{
    DemoScript::Environment environment = action(QStringLiteral("similar"));
    environment.query = QStringLiteral("x");
    auto s = script(environment);
    ASSERT_TRUE(s->start());
    // Stops at 41.5 s, half a second before the 2 s delay and the 40 s wait are both over. The
    // query is held back as well, and follows the lookup once the wait ends at 42 s.
    clock.advanceSeconds(2 + 39.5);
    EXPECT_TRUE(recorder.seen.isEmpty());
    clock.advanceSeconds(0.5);
    EXPECT_EQ(recorder.seen,
              (QStringList{QStringLiteral("similar:") + store.at(0).id.toString(), QStringLiteral("drive:x")}));
}

TEST_F(DemoScriptTest, PicturesAreAddedFromTheBrowserAndTheNewestIsLookedUp)
{
    auto s = script(action(QStringLiteral("similarpicture")));
    runToEnd(*s);
    ASSERT_EQ(store.count(), 10);
    QList<ClipItem> pictures;
    // Collects the pictures in the store's order, so pictures[0] is the newer one, whose
    // identifier the lookup must name.
    for (const ClipItem& item : store.items())
        if (item.imageHash())
            pictures << item;
    ASSERT_EQ(pictures.size(), 2);
    for (const ClipItem& picture : pictures) {
        EXPECT_EQ(picture.sourceApp(), QStringLiteral("Safari"));
        EXPECT_FALSE(picture.sourceBundleID().has_value());
        EXPECT_TRUE(store.imageData(picture).has_value());
    }
    // Different hashes show that two distinct pictures were added, not one picture twice.
    EXPECT_NE(pictures[0].imageHash(), pictures[1].imageHash());
    EXPECT_EQ(recorder.seen, QStringList{QStringLiteral("similar:") + pictures[0].id.toString()});

    // Back to eight entries without pictures, so that the single-picture action must end at nine.
    seedSamples();
    auto one = script(action(QStringLiteral("picture")));
    runToEnd(*one);
    EXPECT_EQ(store.count(), 9);
    EXPECT_TRUE(store.at(2).imageHash().has_value()); // below the two pinned entries
}

TEST_F(DemoScriptTest, ProposalsOfAReplyAndOfASignOff)
{
    // Both scripts feed the same queue, and the checks below expect the proposals in the order of
    // the runs: the reply first, then the sign-off.
    for (const QString& name : {QStringLiteral("propose"), QStringLiteral("proposesnippet")}) {
        auto s = script(action(name));
        runToEnd(*s);
    }
    const QList<ProposalQueue::Proposal> pending = proposals.pending();
    ASSERT_EQ(pending.size(), 2);
    const ProposalQueue::Proposal& reply = pending[0];
    EXPECT_EQ(reply.kind, ProposalQueue::Kind::entry);
    EXPECT_EQ(reply.tool, QStringLiteral("Claude"));
    EXPECT_EQ(reply.collection, QStringLiteral("Replies"));
    EXPECT_FALSE(reply.keyword.has_value());
    // QString sizes count UTF-16 units, line breaks included, so a rewording of the sample text
    // that changes its length needs a new number here.
    EXPECT_EQ(reply.text.size(), 140);
    EXPECT_TRUE(reply.text.contains(QLatin1String("\n\n")));
    EXPECT_EQ(reply.note->size(), 31);
    EXPECT_TRUE(reply.note->contains(QLatin1String("1042")));
    const ProposalQueue::Proposal& signOff = pending[1];
    EXPECT_EQ(signOff.kind, ProposalQueue::Kind::snippet);
    EXPECT_EQ(signOff.text.size(), 54);
    // Two line breaks make the sign-off three lines long.
    EXPECT_EQ(signOff.text.count(QLatin1Char('\n')), 2);
    EXPECT_EQ(signOff.note, QStringLiteral("Your email sign-off"));
    EXPECT_EQ(signOff.keyword, QStringLiteral(";sig"));
    EXPECT_FALSE(signOff.collection.has_value());
}

TEST_F(DemoScriptTest, SecondLookCopiesOffersAndOpensTheChosenKind)
{
    // One requested kind and the request it should open. With no kind the text is offered but not
    // opened; "Translate" with a capital falls back to explaining, because the match is
    // case-sensitive.
    struct Case {
        std::optional<QString> kind;
        QString opened; // empty: not opened
    };
    const QList<Case> cases = {
        {std::nullopt, {}},
        {QStringLiteral("translate"), QStringLiteral("translate:")},
        {QStringLiteral("Translate"), QStringLiteral("explain:")},
        {QStringLiteral("explain"), QStringLiteral("explain:")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind.value_or(QStringLiteral("(absent)")).toStdString());
        // The recorder is cleared but the store is not reseeded, so later rounds copy the sample
        // while the store already holds it. It must still turn up at index 2, below the pinned
        // entries.
        recorder.seen.clear();
        DemoScript::Environment environment = action(QStringLiteral("secondlook"));
        environment.secondLook = c.kind;
        auto s = script(environment);
        ASSERT_TRUE(s->start());
        clock.advanceSeconds(2);
        EXPECT_EQ(store.at(2).text, DemoScript::secondLookSample);
        EXPECT_FALSE(store.at(2).sourceApp().has_value());
        EXPECT_EQ(recorder.seen, QStringList{QStringLiteral("offer:") + DemoScript::secondLookSample});
        // The offer is made at 2 s and the opening follows on a later timer; by 6 s the script
        // must have ended.
        clock.advanceSeconds(4);
        if (c.opened.isEmpty()) {
            EXPECT_EQ(recorder.seen.size(), 1);
        } else {
            // value(1) gives an empty string when there is no second request, so a missing one
            // fails the comparison instead of reading past the end.
            EXPECT_EQ(recorder.seen.value(1), c.opened + DemoScript::secondLookSample);
        }
        EXPECT_FALSE(s->isRunning());
    }

    DemoScript::Environment environment = action(QStringLiteral("secondlook"));
    environment.secondLookText = QStringLiteral("Obrigado pela ajuda");
    auto own = script(environment);
    runToEnd(*own);
    EXPECT_EQ(store.at(2).text, QStringLiteral("Obrigado pela ajuda"));
}

TEST_F(DemoScriptTest, SecretFollowsTheSecretSetting)
{
    // Expected counts start from eight samples minus the deleted key, which is 7. Skipping adds
    // nothing, expiring adds an entry that later goes (8, then 7), and keeping leaves it in place
    // (8).
    struct Case {
        SensitiveMode mode;
        int countAfterAdding;
        int countAtEnd;
    };
    const QList<Case> cases = {
        {SensitiveMode::skip, 7, 7},
        {SensitiveMode::expire, 8, 7},
        {SensitiveMode::keep, 8, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        seedSamples();
        settings.setSensitiveMode(c.mode);
        auto s = script(action(QStringLiteral("secret")));
        ASSERT_TRUE(s->start());
        clock.advanceSeconds(2);
        // The sample key is deleted and cannot come back.
        EXPECT_FALSE(withText(QStringLiteral("sk_live_")).has_value());
        // Without an undo notice the deleted key cannot be brought back from the window.
        EXPECT_FALSE(store.undoNotice().has_value());
        EXPECT_EQ(store.count(), c.countAfterAdding);
        const std::optional<ClipItem> added = withText(DemoScript::secretText);
        EXPECT_EQ(added.has_value(), c.mode != SensitiveMode::skip);
        if (added) {
            EXPECT_EQ(added->text.size(), 29);
            EXPECT_TRUE(added->sensitiveReason().has_value());
            EXPECT_EQ(added->sourceBundleID(), DemoScript::terminalApp);
            // An expiry date is set in expire mode and absent in keep mode, which is why the
            // counts differ at the end.
            EXPECT_EQ(added->expiresAt().has_value(), c.mode == SensitiveMode::expire);
        }
        // Moves far enough past the adding for the expiring entry to be removed and for the script
        // to finish.
        clock.advanceSeconds(121);
        EXPECT_FALSE(s->isRunning());
        EXPECT_EQ(store.count(), c.countAtEnd);
    }
}

TEST_F(DemoScriptTest, StressActionRunsItsSecondsWritesTheReportThenTheQuery)
{
    DemoScript::Environment environment = action(QStringLiteral("stress"));
    environment.stressSeconds = QByteArray("1");
    environment.query = QStringLiteral("done");
    auto s = script(environment);
    ASSERT_TRUE(s->start());
    // Half a second into the one-second run; a further second takes the clock past its end at
    // about 3 s.
    clock.advanceSeconds(2.5);
    EXPECT_TRUE(s->isRunning());
    clock.advanceSeconds(1);
    EXPECT_FALSE(s->isRunning());
    // The run makes requests of its own, so the query is looked for at the end of the list, which
    // shows that it waited for the run.
    EXPECT_EQ(recorder.seen.last(), QStringLiteral("drive:done"));
    QFile report(folder() + QStringLiteral("/stress-report.txt"));
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    // The count in the report must match the store as it is now, so nothing may be added or
    // removed after the report is written.
    EXPECT_TRUE(
        report.readAll().endsWith(QByteArray("entries now ") + QByteArray::number(store.count()) + QByteArray("\n")));
}
