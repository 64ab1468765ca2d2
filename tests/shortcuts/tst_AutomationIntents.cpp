#include "IntentsFixture.h"

namespace larkspan::test {
namespace {

using Intents = IntentsTest;

TEST_F(Intents, LockedHistoryRefusesReadingIntentsOnlyWithTheExactSentences)
{
    text(QStringLiteral("hello"));
    lockHistory(5);
    const QString locked = QStringLiteral("Larkspan is locked. Open it and unlock it, then try again.");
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
    text(QStringLiteral("older"), 60);
    text(QStringLiteral("newer"), 1);
    const IntentOutcome o = run(Intent::latestCopy);
    ASSERT_EQ(o.error, std::nullopt);
    EXPECT_EQ(textOf(o), QStringLiteral("newer"));
}

TEST_F(Intents, CopyNthPutsTheTextOnTheClipboardWithoutRecordingIt)
{
    text(QStringLiteral("second"), 20);
    picture(10);
    text(QStringLiteral("top"), 0);
    const qsizetype before = store->items().size();
    const IntentOutcome o = run(Intent::copyNth, {}, 3);
    ASSERT_EQ(o.error, std::nullopt);
    EXPECT_EQ(textOf(o), QStringLiteral("second"));
    EXPECT_EQ(pasteboard.string(), QStringLiteral("second"));
    EXPECT_EQ(store->lastChangeCount(), pasteboard.changeCount());
    EXPECT_EQ(store->items().size(), before);
    EXPECT_EQ(store->items().at(0).text, QStringLiteral("top"));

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
    QStringList inHistoryOrder;
    for (const ClipItem& item : store->items())
        if (item.collection() == QStringLiteral("Work") && !item.imageHash())
            inHistoryOrder.append(item.text);
    ASSERT_EQ(inHistoryOrder.size(), 2);
    const IntentOutcome o = run(Intent::collectionEntries, QStringLiteral("work"));
    ASSERT_EQ(o.error, std::nullopt);
    EXPECT_EQ(textsOf(o), inHistoryOrder);
    EXPECT_EQ(run(Intent::collectionEntries, QStringLiteral(" work")).error,
              QStringLiteral("There's nothing in a collection called  work."));
}

TEST_F(Intents, ScopesNarrowWhatReadingIntentsSee)
{
    text(QStringLiteral("loose"), 0);
    inCollection(QStringLiteral("filed"), QStringLiteral("Work"), 50);
    const APIScope work = APIScope::collection(QStringLiteral("Work"));
    EXPECT_EQ(textOf(run(Intent::latestCopy, {}, 0, {}, work)), QStringLiteral("filed"));
    // Positions count within the scope.
    EXPECT_EQ(textOf(run(Intent::copyNth, {}, 1, {}, work)), QStringLiteral("filed"));
    EXPECT_EQ(textsOf(run(Intent::search, QStringLiteral("o"), 5, {}, work)), QStringList{});
    EXPECT_EQ(run(Intent::latestCopy, {}, 0, {}, APIScope::none()).error,
              QStringLiteral("There's no text in your Larkspan history yet."));
    // Snippets need the whole history.
    EXPECT_EQ(run(Intent::suggestedSnippets, {}, 0, {}, APIScope::pinned()).error,
              AutomationIntents::kSnippetsNeedEverything);
}

TEST_F(Intents, AddToClipboardRecordsAndIsBoundedByTheStoresTextLimit)
{
    ASSERT_EQ(run(Intent::addToClipboard, QStringLiteral("from a script")).error, std::nullopt);
    EXPECT_EQ(store->items().at(0).text, QStringLiteral("from a script"));
    EXPECT_EQ(store->items().at(0).sourceApp(), std::nullopt);

    const QString huge(qsizetype(ClipboardStore::kTextBudget / 2 + 1), QChar(0x00e9)); // two UTF-8 bytes each
    const qsizetype before = store->items().size();
    EXPECT_EQ(run(Intent::addToClipboard, huge).error, AutomationIntents::kTooLong);
    EXPECT_EQ(store->items().size(), before);
}

TEST_F(Intents, PauseResumeAndClear)
{
    text(QStringLiteral("kept"));
    run(Intent::pauseRecording);
    EXPECT_TRUE(store->isPaused());
    run(Intent::resumeRecording);
    EXPECT_FALSE(store->isPaused());
    EXPECT_EQ(refreshed, 2);
    pasteboard.setString(QStringLiteral("on the clipboard"));
    const qint64 seen = store->lastChangeCount();
    run(Intent::clearClipboard);
    EXPECT_EQ(pasteboard.string(), std::nullopt);
    EXPECT_EQ(store->items().size(), 1);
    EXPECT_EQ(store->lastChangeCount(), seen);
}

TEST_F(Intents, CopySnippetExpandsAndDropsEveryCursorMarker)
{
    snippets->importSnippets({Snippet{QUuid::createUuid(), QStringLiteral(";hi"),
                                      QStringLiteral("Hi {cursor}there{cursor}, {clip}"), std::nullopt}});
    // The store holds its starter snippets too: take the one imported here.
    const auto imported = std::find_if(snippets->items().cbegin(), snippets->items().cend(),
                                       [](const Snippet& one) { return one.keyword == QStringLiteral(";hi"); });
    ASSERT_NE(imported, snippets->items().cend());
    const Snippet s = *imported;
    pasteboard.setString(QStringLiteral("CLIP"));
    intents->setExpand([](const Snippet& snippet, const std::optional<QString>& clipboard, const QDateTime&) {
        QString out = snippet.text;
        return out.replace(QStringLiteral("{clip}"), clipboard.value_or(QString()));
    });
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
}

} // namespace
} // namespace larkspan::test
