/*
 * Runs the intents against real stores and a fake clipboard and checks three things: the outcome
 * given to the caller, what is on the clipboard afterwards, and what the history holds. Much of it
 * guards the border between the program's own writes and copies made elsewhere, since the capture
 * compares change counts to tell them apart. The error sentences are compared word for word,
 * because the caller gets them as they are. A new fixture is built for every test, so nothing
 * carries over from one to the next.
 */
#include "IntentsFixture.h"

namespace larkspan::test {
namespace {

using Intents = IntentsTest;

TEST_F(Intents, LockedHistoryRefusesReadingIntentsOnlyWithTheExactSentences)
{
    text(QStringLiteral("hello"));
    lockHistory(5);
    const QString locked = QStringLiteral("Larkspan is locked. Open it and unlock it, then try again.");
    // All the reading intents get the same text and number, as the refusal has to come before the
    // arguments matter.
    for (Intent intent :
         {Intent::latestCopy, Intent::search, Intent::copyNth, Intent::collectionEntries, Intent::copySnippet,
          Intent::suggestedSnippets, Intent::snippetsMatching, Intent::snippetsFor})
        EXPECT_EQ(run(intent, QStringLiteral("hello"), 1).error, locked) << info(intent).method.data();
    // Writing intents still work.
    EXPECT_EQ(run(Intent::addToClipboard, QStringLiteral("added")).error, std::nullopt);
    EXPECT_EQ(pasteboard.string(), QStringLiteral("added"));
    EXPECT_EQ(run(Intent::pauseRecording).error, std::nullopt);
    EXPECT_TRUE(store->isPaused());
    EXPECT_EQ(run(Intent::clearClipboard).error, std::nullopt);

    // The lock is open from here on, so the refusal now comes from the setting of 0 minutes and
    // has its own sentence.
    settings.setLockAfterMinutes(0);
    lock->setIsLocked(false); // just unlocked: "every time" still refuses
    EXPECT_EQ(
        run(Intent::latestCopy).error,
        QStringLiteral("Larkspan asks for your password every time, so other apps and automations can't read your "
                       "history. To use them, choose a longer time for “Ask again” in Larkspan's Settings › "
                       "Privacy."));
}

TEST_F(Intents, LatestAndNothingYet)
{
    EXPECT_EQ(run(Intent::latestCopy).error, QStringLiteral("There's no text in your Larkspan history yet."));
    // The older text goes in first, 60 seconds back against 1 second for the newer.
    text(QStringLiteral("older"), 60);
    text(QStringLiteral("newer"), 1);
    const IntentOutcome o = run(Intent::latestCopy);
    ASSERT_EQ(o.error, std::nullopt);
    EXPECT_EQ(textOf(o), QStringLiteral("newer"));
}

TEST_F(Intents, CopyNthPutsTheTextOnTheClipboardWithoutRecordingIt)
{
    // Gives the order top, picture, second. The picture keeps its place in the numbering, so
    // "second" is number 3 and not 2.
    text(QStringLiteral("second"), 20);
    picture(10);
    text(QStringLiteral("top"), 0);
    const qsizetype before = store->items().size();
    const IntentOutcome o = run(Intent::copyNth, {}, 3);
    ASSERT_EQ(o.error, std::nullopt);
    EXPECT_EQ(textOf(o), QStringLiteral("second"));
    EXPECT_EQ(pasteboard.string(), QStringLiteral("second"));
    // Equal counts mean that the store has already accounted for this write, so a later poll finds
    // no new copy to record.
    EXPECT_EQ(store->lastChangeCount(), pasteboard.changeCount());
    EXPECT_EQ(store->items().size(), before);
    EXPECT_EQ(store->items().at(0).text, QStringLiteral("top"));

    // 0 lies before the first entry, 2 is the picture, and 4 and 100 lie past the three entries.
    // All get the same sentence with their own number.
    for (qint64 n : {0, 2, 4, 100})
        EXPECT_EQ(run(Intent::copyNth, {}, n).error,
                  QStringLiteral("There's no text item at number ") + QString::number(n) + QStringLiteral("."));
}

TEST_F(Intents, CollectionEntriesIgnoreCaseKeepOrderAndLeaveOutPictures)
{
    inCollection(QStringLiteral("first"), QStringLiteral("Work"), 30);
    ClipItem pic = picture(20);
    store->assign(pic, QStringLiteral("Work"));
    inCollection(QStringLiteral("second"), QStringLiteral("Work"), 10);
    inCollection(QStringLiteral("home"), QStringLiteral("Home"), 5);
    // The expected list is taken from the store itself, so the test asks for the history's order
    // without fixing what that order is.
    QStringList inHistoryOrder;
    for (const ClipItem& item : store->items())
        if (item.collection() == QStringLiteral("Work") && !item.imageHash())
            inHistoryOrder.append(item.text);
    // Without this check, two empty lists would compare equal and prove nothing.
    ASSERT_EQ(inHistoryOrder.size(), 2);
    const IntentOutcome o = run(Intent::collectionEntries, QStringLiteral("work"));
    ASSERT_EQ(o.error, std::nullopt);
    EXPECT_EQ(textsOf(o), inHistoryOrder);
    // Case is ignored but spaces are not: " work" matches no collection, and the name is repeated
    // as given, which explains the double space in the sentence.
    EXPECT_EQ(run(Intent::collectionEntries, QStringLiteral(" work")).error,
              QStringLiteral("There's nothing in a collection called  work."));
}

TEST_F(Intents, ScopesNarrowWhatReadingIntentsSee)
{
    text(QStringLiteral("loose"), 0);
    // The filed text is 50 seconds older than the loose one, so it can be the latest copy just
    // when the scope is applied before the choice is made.
    inCollection(QStringLiteral("filed"), QStringLiteral("Work"), 50);
    const APIScope work = APIScope::collection(QStringLiteral("Work"));
    EXPECT_EQ(textOf(run(Intent::latestCopy, {}, 0, {}, work)), QStringLiteral("filed"));
    // Positions count within the scope.
    EXPECT_EQ(textOf(run(Intent::copyNth, {}, 1, {}, work)), QStringLiteral("filed"));
    // "o" occurs in "loose" but not in "filed". A search without a match gives an empty list and
    // not an error.
    EXPECT_EQ(textsOf(run(Intent::search, QStringLiteral("o"), 5, {}, work)), QStringList{});
    EXPECT_EQ(run(Intent::latestCopy, {}, 0, {}, APIScope::none()).error,
              QStringLiteral("There's no text in your Larkspan history yet."));
    // Snippets need the whole history.
    EXPECT_EQ(run(Intent::suggestedSnippets, {}, 0, {}, APIScope::pinned()).error,
              AutomationIntents::kSnippetsNeedEverything);
}

TEST_F(Intents, AddToClipboardRecordsTextsUpToTheLongestACopyMayBe)
{
    ASSERT_EQ(run(Intent::addToClipboard, QStringLiteral("from a script")).error, std::nullopt);
    EXPECT_EQ(store->items().at(0).text, QStringLiteral("from a script"));
    EXPECT_EQ(store->items().at(0).sourceApp(), std::nullopt);

    // Characters are counted as the user sees them: an "e" with a combining accent is one.
    const QString accented = QStringLiteral("e\u0301");
    const qsizetype before = store->items().size();
    // Two limits are tried. The first two texts are one character over 500,000, the second with
    // two code units per character. The third tests size: "é" takes two bytes in UTF-8, so half
    // the budget plus one of them comes to just over kTextBudget bytes.
    for (const QString& tooLong : {QString(500'001, u'x'), accented.repeated(500'001),
                                   QString(qsizetype(ClipboardStore::kTextBudget / 2 + 1), QChar(0x00e9))}) {
        EXPECT_EQ(run(Intent::addToClipboard, tooLong).error, AutomationIntents::kTooLong);
        EXPECT_EQ(store->items().size(), before);
    }
    ASSERT_EQ(run(Intent::addToClipboard, accented.repeated(500'000)).error, std::nullopt);
    // Exactly 500,000 characters pass. size() counts UTF-16 units, two for each accented "e", so
    // 1,000,000 also shows that the text was stored without merging letter and accent.
    EXPECT_EQ(store->items().at(0).text.size(), 1'000'000);
}

TEST_F(Intents, PauseResumeAndClear)
{
    text(QStringLiteral("kept"));
    run(Intent::pauseRecording);
    EXPECT_TRUE(store->isPaused());
    run(Intent::resumeRecording);
    EXPECT_FALSE(store->isPaused());
    // One refresh for the pause and one for the resume.
    EXPECT_EQ(refreshed, 2);
    pasteboard.setString(QStringLiteral("on the clipboard"));
    run(Intent::clearClipboard);
    EXPECT_EQ(pasteboard.string(), std::nullopt);
    // Clearing empties the clipboard and leaves the history alone.
    EXPECT_EQ(store->items().size(), 1);
    // The program's own clear: the capture takes the change it made as seen.
    EXPECT_EQ(store->lastChangeCount(), pasteboard.changeCount());
}

TEST_F(Intents, ClearClipboardIsNotUndoneByTheCapture)
{
    // Another program's copy is recorded; clearing it is this program's own clear, which the
    // capture must not take for that program exiting (it would offer the copy again).
    pasteboard.simulateCopyText("copied elsewhere");
    // The copy has to be recorded before the clear, or there would be nothing for the capture to
    // offer again.
    monitor->poll();
    ASSERT_EQ(store->items().size(), 1);
    EXPECT_EQ(run(Intent::clearClipboard).error, std::nullopt);
    monitor->poll();
    EXPECT_TRUE(pasteboard.items().isEmpty());
    // A late notice of the same emptiness changes nothing either.
    pasteboard.simulateCopy({});
    monitor->poll();
    EXPECT_TRUE(pasteboard.items().isEmpty());
    EXPECT_EQ(store->items().size(), 1);
    EXPECT_EQ(store->items().at(0).text, QStringLiteral("copied elsewhere"));
}

TEST_F(Intents, CopySnippetExpandsAndDropsEveryCursorMarker)
{
    const Snippet s = snippet(QStringLiteral("Hi {cursor}there{cursor}, {clipboard}"));
    // The snippet's result is written to the same clipboard that "{clipboard}" reads, so the text
    // has to be set anew before another run.
    pasteboard.setString(QStringLiteral("CLIP"));
    const qsizetype before = store->items().size();
    const IntentOutcome o = run(Intent::copySnippet, {}, 0, {s.id});
    ASSERT_EQ(o.error, std::nullopt);
    EXPECT_EQ(textOf(o), QStringLiteral("Hi there, CLIP"));
    EXPECT_EQ(pasteboard.string(), QStringLiteral("Hi there, CLIP"));
    EXPECT_EQ(store->items().size(), before);
    EXPECT_EQ(run(Intent::copySnippet, {}, 0, {QUuid::createUuid()}).error,
              QStringLiteral("That snippet isn't in Larkspan any more."));
    EXPECT_EQ(AutomationIntents::withoutCursorMarkers(QStringLiteral("a{cursor}b{cursor}c{cursor}")),
              QStringLiteral("abc"));
    // Markers the clipboard put in are its text, not the snippet's.
    pasteboard.setString(QStringLiteral("a {cursor} and {ask:Password}"));
    // The text put in for "{clipboard}" isn't searched for markers again, so what was copied
    // arrives unchanged.
    EXPECT_EQ(textOf(run(Intent::copySnippet, {}, 0, {s.id})),
              QStringLiteral("Hi there, a {cursor} and {ask:Password}"));
}

// A password copied by a password manager (marked) or anything that looks like a secret never
// reaches the caller through "{clipboard}"; the marker stays on what is written.
TEST_F(Intents, CopySnippetNeverHandsOnAConcealedOrSecretClipboard)
{
    const Snippet s = snippet(QStringLiteral("Quote: {clipboard}"));
    const QString hint = QStringLiteral("x-kde-passwordManagerHint");
    // One clipboard item with two formats: the text and the mark beside it.
    pasteboard.simulateCopy({{{PasteboardType::plainText, QByteArray("correct horse battery")}, {hint, "secret"}}});
    IntentOutcome o = run(Intent::copySnippet, {}, 0, {s.id});
    ASSERT_EQ(o.error, std::nullopt);
    EXPECT_EQ(textOf(o), QStringLiteral("Quote: "));
    EXPECT_EQ(pasteboard.string(), QStringLiteral("Quote: "));
    EXPECT_EQ(pasteboard.data(hint), QByteArray("secret"));

    // This text carries no mark, so it has to be held back for its looks alone. It is "ghp_" and
    // 36 more characters.
    pasteboard.simulateCopyText(QStringLiteral("ghp_") + QStringLiteral("aB3").repeated(12));
    o = run(Intent::copySnippet, {}, 0, {s.id});
    EXPECT_EQ(textOf(o), QStringLiteral("Quote: "));
    EXPECT_FALSE(pasteboard.data(hint));
    EXPECT_TRUE(std::none_of(store->items().cbegin(), store->items().cend(),
                             [](const ClipItem& item) { return item.text.contains(u"ghp_"); }));

    // An ordinary text still goes through, so the blanks above come from the check and not from a
    // clipboard that is always left out.
    pasteboard.simulateCopyText(QStringLiteral("an ordinary quote"));
    EXPECT_EQ(textOf(run(Intent::copySnippet, {}, 0, {s.id})), QStringLiteral("Quote: an ordinary quote"));
}

TEST_F(Intents, CopySnippetIsBoundedLikeACopy)
{
    // With a million characters on the clipboard, 5,000 placeholders would expand to five billion,
    // so the limit has to stop this before the text is written.
    const Snippet s = snippet(QStringLiteral("{clipboard}").repeated(5'000));
    pasteboard.setString(QString(1'000'000, u'x'));
    EXPECT_EQ(run(Intent::copySnippet, {}, 0, {s.id}).error, AutomationIntents::kSnippetTooLong);
    EXPECT_EQ(pasteboard.string()->size(), 1'000'000); // untouched
}

TEST_F(Intents, InProcessCallersNeedARunningApplication)
{
    text(QStringLiteral("x"));
    EXPECT_EQ(AutomationIntents::performNow(IntentCall{Intent::latestCopy, {}, 0, {}}).error, std::nullopt);
    // performNow() is static and works through the living AutomationIntents object. With that
    // destroyed, it has to answer with an error and not touch the services it used.
    intents.reset();
    EXPECT_EQ(AutomationIntents::performNow(IntentCall{Intent::latestCopy, {}, 0, {}}).error,
              QStringLiteral("Larkspan isn't running. Open it and try again."));
}

} // namespace
} // namespace larkspan::test
