/*
 * Runs clipboard actions against a store and an AIService with a fake language model behind it. A
 * test starts a job, waits until its request has reached the model, answers or fails it by index,
 * and compares the outcome; requests stay in the fake's list, so indexes keep counting up within a
 * test. Restoring placeholders and copying picture text return their outcome directly. The steps
 * of a test share the store, the clock and the pasteboard, so pasteboard writes are counted from
 * just before the step being checked.
 */
#include "ai/AIService.h"
#include "ai/ClipboardActions.h"
#include "fakes/FakeLanguageModel.h"
#include "fakes/FakeWordEmbedding.h"
#include "pasting/SafePasteEvents.h"
#include "privacy/PlaceholderMap.h"
#include "search/Retriever.h"
#include "store/StoreFixture.h"

#include <QSignalSpy>

using namespace larkspan;
using namespace larkspan::test;

namespace {

class ClipboardActionsTest : public StoreTest {
protected:
    ClipboardActionsTest() : ai(&model, clock)
    {
        makeStore();
        model.reason.reset();
    }

    // Makes a new object for each call, usually a temporary that is gone at the end of the
    // statement while its job goes on, so the tests also rely on a job not needing the object it
    // came from. Without words there are no related words to search by.
    ClipboardActions actions(WordEmbedding* words = nullptr)
    {
        return ClipboardActions({*store, ai, std::make_shared<Retriever>(), {}, words});
    }

    // No value means the job ended with nothing to report, which is different from a failure.
    // EXPECT_TRUE is used since gtest's ASSERT macros need a function that returns void.
    static std::optional<ActionOutcome> finished(ClipboardActions::Job job)
    {
        EXPECT_TRUE(waitUntil([&] { return job.isFinished(); }));
        return job.result();
    }

    // Waits for the model to be asked `count` times in all.
    bool asked(int count)
    {
        return waitUntil([&] { return model.requests.size() == count; });
    }

    ClipItem picture(const QString& hash, const QByteArray& bytes)
    {
        // The file is named after the image hash, and that hash on the entry is how an action
        // finds the bytes.
        writeFile(imagePath(hash + QStringLiteral(".png")), bytes);
        ClipItem item = textEntry(QStringLiteral("Image"), clock.now());
        item.setImageHash(hash);
        store->insert(item);
        return item;
    }

    // Must stay declared before ai: members are built in this order, and ai asks the model for its
    // availability as it is constructed.
    FakeLanguageModel model;
    AIService ai;
};

} // namespace

TEST_F(ClipboardActionsTest, AnActionAnswersForTheEntryItStartedOn)
{
    insertText(QStringLiteral("  Guten Morgen  "));
    const ClipItem started = store->items().toList().first();
    ClipboardActions::Job job = actions().run(AIActionItem::builtIn(AIAction::translate), started);
    ASSERT_TRUE(asked(1));
    EXPECT_EQ(model.requests[0].first, instructions(AIAction::translate));
    EXPECT_EQ(model.requests[0].second, QStringLiteral("  Guten Morgen  ")); // the full text as stored

    // The history moves on while the model works: the answer still belongs to the first entry.
    store->deleteItem(started);
    insertText(QStringLiteral("Something else"));
    const int writes = pasteboard.writes;
    model.answer(0, QStringLiteral("Good morning"));
    // The outcome carries the id of the entry the job started on, though that entry is deleted by
    // now and another is on top.
    EXPECT_EQ(finished(job),
              ActionOutcome::success(
                  {QStringLiteral("Translate to English"), QStringLiteral("Good morning"), true, false}, started.id));
    EXPECT_EQ(pasteboard.writes, writes); // nothing is copied

    // started is a copy, so an action can still run on an entry the store no longer has.
    ClipboardActions::Job failing = actions().run(AIActionItem::builtIn(AIAction::summarize), started);
    ASSERT_TRUE(asked(2));
    model.fail(1, QStringLiteral("The local AI model isn't answering."));
    EXPECT_EQ(finished(failing),
              ActionOutcome::failed(QStringLiteral("The local AI model isn't answering."), started.id));
}

TEST_F(ClipboardActionsTest, PictureActionsReadTheTextOfThePicture)
{
    // The fake recognition returns the picture's bytes as its text, so "read me" in the outcome
    // shows that the file was read.
    ai.setTextRecognition([](const QByteArray& bytes, bool) {
        TextObservation line;
        line.candidates = QStringList{QString::fromLatin1(bytes)};
        return QList<TextObservation>{line};
    });
    const ClipItem withFile = picture(QStringLiteral("aa"), "read me");
    EXPECT_EQ(
        finished(actions().run(AIActionItem::builtIn(AIAction::extractText), withFile)),
        ActionOutcome::success({QStringLiteral("Extract text"), QStringLiteral("read me"), false, false}, withFile.id));
    // No picture file: nothing to report.
    ClipItem missing = withFile;
    missing.setImageHash(QStringLiteral("gone"));
    EXPECT_EQ(finished(actions().run(AIActionItem::builtIn(AIAction::extractText), missing)), std::nullopt);
    EXPECT_TRUE(model.requests.isEmpty());
}

TEST_F(ClipboardActionsTest, QuestionsGoWithTheDigestAndTheAnswerInstructions)
{
    insertText(QStringLiteral("Tracking 1Z999AA10123456784"), 60);
    insertText(QStringLiteral("lunch at noon"));
    ClipboardActions::Job job = actions().ask(QStringLiteral("what was the tracking number?"), std::nullopt);
    ASSERT_TRUE(asked(1));
    EXPECT_EQ(model.requests[0].first, ClipboardActions::answerInstructions());
    EXPECT_TRUE(model.requests[0].second.startsWith(QStringLiteral("Clipboard entries:\n\n[1] (")));
    EXPECT_TRUE(model.requests[0].second.endsWith(QStringLiteral("\n\nQuestion: what was the tracking number?")));
    // The lunch entry shares no word with the question and is sent all the same: relevance orders
    // the entries here, it doesn't filter them.
    EXPECT_TRUE(model.requests[0].second.contains(QStringLiteral("lunch at noon")));
    model.answer(0, QStringLiteral("1Z999AA10123456784 (entry 1)"));
    EXPECT_EQ(finished(job), ActionOutcome::success({QStringLiteral("Answer"),
                                                     QStringLiteral("1Z999AA10123456784 (entry 1)"), false, false}));
}

// The entries a question is about come first; related words of the embedding count towards them.
TEST_F(ClipboardActionsTest, RelatedWordsBringTheirEntriesFirst)
{
    // This is the older entry, so history order alone puts lunch first; the word "the" it shares
    // with the question doesn't lift it.
    insertText(QStringLiteral("Pay the bill by Friday"), 60);
    insertText(QStringLiteral("lunch at noon"));
    const auto firstEntry = [this](int request) {
        const QString prompt = model.requests[request].second;
        return prompt.section(QStringLiteral("[1] "), 1).section(u'\n', 0, 0);
    };
    actions().ask(QStringLiteral("when is the invoice due?"), std::nullopt);
    ASSERT_TRUE(asked(1));
    EXPECT_TRUE(firstEntry(0).contains(QStringLiteral("lunch at noon"))) << firstEntry(0).toStdString();

    test::FakeWordEmbedding words;
    // Neither entry has the word invoice, so it takes the link to bill to bring the older one to
    // the front.
    words.table["invoice"] = {{"bill", 0.3}};
    actions(&words).ask(QStringLiteral("when is the invoice due?"), std::nullopt);
    ASSERT_TRUE(asked(2));
    EXPECT_TRUE(firstEntry(1).contains(QStringLiteral("Pay the bill"))) << firstEntry(1).toStdString();
}

TEST_F(ClipboardActionsTest, CommandsWorkOnTheSelectionOrTheFirstEntries)
{
    insertText(QStringLiteral("oldest"), 30);
    insertText(QStringLiteral("middle"), 20);
    // Ten seconds old, it falls between newest and middle, which makes the history newest, s3cret,
    // middle, oldest; the indexes below rest on that.
    store->insert([&] {
        ClipItem item = textEntry(QStringLiteral("s3cret"), clock.now().addSecs(-10));
        item.setSensitiveReason(QStringLiteral("Password"));
        return item;
    }());
    insertText(QStringLiteral("newest"));
    const QList<ClipItem> history = store->items().toList();
    const ClipItem secretEntry = history[1];
    const ClipItem middle = history[2];

    // A count means the first entries of the history, whatever is selected.
    ClipboardActions::Job counted = actions().ask(QStringLiteral("summarize the last 2"), middle);
    ASSERT_TRUE(asked(1));
    EXPECT_EQ(model.requests[0].first, ClipboardActions::commandInstructions());
    EXPECT_TRUE(model.requests[0].second.contains(QStringLiteral(") newest\n\n[2] (")));
    // middle is third in the history but second here, since the secret is left out and doesn't use
    // up one of the 2.
    EXPECT_TRUE(model.requests[0].second.contains(QStringLiteral(") middle\n\nInstruction: summarize the last 2")));

    // Without a count: the selected entry, or with a secret selected the first usable one after it.
    actions().ask(QStringLiteral("rewrite this more politely"), middle);
    actions().ask(QStringLiteral("rewrite this more politely"), secretEntry);
    ASSERT_TRUE(asked(3));
    EXPECT_EQ(model.requests[1].second,
              QStringLiteral("Clipboard text:\n\nmiddle\n\nInstruction: rewrite this more politely"));
    // With the secret selected the prompt holds newest, the top of the history, and not middle,
    // which sits below the secret.
    EXPECT_EQ(model.requests[2].second,
              QStringLiteral("Clipboard text:\n\nnewest\n\nInstruction: rewrite this more politely"));

    model.answer(0, QStringLiteral("done"));
    EXPECT_EQ(finished(counted),
              ActionOutcome::success({QStringLiteral("Result"), QStringLiteral("done"), true, false}));
}

TEST_F(ClipboardActionsTest, NothingToAskAbout)
{
    EXPECT_TRUE(ClipboardActions::canAsk(QStringLiteral("  where is it? "), ai));
    EXPECT_FALSE(ClipboardActions::canAsk(QStringLiteral("translate this"), ai));
    model.reason = QStringLiteral("The local AI model isn't answering.");
    // The service keeps an availability answer for one second; without this step canAsk would
    // still see the model as available.
    clock.advanceSeconds(1);
    EXPECT_FALSE(ClipboardActions::canAsk(QStringLiteral("summarize the last 3"), ai));

    // Neither a question nor a command: no outcome.
    EXPECT_EQ(finished(actions().ask(QStringLiteral("translate this"), std::nullopt)), std::nullopt);
    picture(QStringLiteral("bb"), "png");
    const ActionOutcome empty =
        ActionOutcome::failed(QStringLiteral("There's no text in your history to look through yet."));
    // The model is still unavailable, yet the outcome speaks of the history: finding no text ends
    // the job before the model comes into it.
    EXPECT_EQ(finished(actions().ask(QStringLiteral("where is it?"), std::nullopt)), empty);
    EXPECT_EQ(finished(actions().ask(QStringLiteral("summarize the last 3"), std::nullopt)), empty);
    EXPECT_TRUE(model.requests.isEmpty());
}

TEST_F(ClipboardActionsTest, PictureTextIsTakenFromTheHistoryByIdentifier)
{
    const ClipItem copy = picture(QStringLiteral("cc"), "png");
    EXPECT_EQ(actions().copyPictureText(copy),
              ActionOutcome::failed(QStringLiteral("No text was found in that picture."), copy.id));
    // The history read the picture after the window took its copy.
    store->setPictureText(copy.id, QStringLiteral("Total 12.50"), std::nullopt);
    // The same copy as before, still without the text, so the text has to come from the store's
    // entry with that id.
    EXPECT_EQ(actions().copyPictureText(copy),
              ActionOutcome::success(
                  {QStringLiteral("Text in the picture"), QStringLiteral("Total 12.50"), true, false}, copy.id));
    EXPECT_EQ(pasteboard.data(PasteboardType::plainText), QByteArray("Total 12.50"));
}

TEST_F(ClipboardActionsTest, PlaceholdersArePutBackAndTheNextPasteIsNotMaskedAgain)
{
    PlaceholderMap map;
    SafePasteEvents events;
    QSignalSpy skip(&events, &SafePasteEvents::skipNext);
    const QString one = map.placeholder(QStringLiteral("ann@example.com"), FindingKind::email);
    const QString two = map.placeholder(QStringLiteral("+44 20 7946 0958"), FindingKind::phone);

    ClipItem single = textEntry(QStringLiteral("Mail ") + one, clock.now());
    // The number in the title is that of the details put back: 1 here, 2 with the email and the
    // phone number below.
    EXPECT_EQ(actions().restorePlaceholders(single, map, events),
              ActionOutcome::success(
                  {QStringLiteral("Restored 1 private detail"), QStringLiteral("Mail ann@example.com"), true, true},
                  single.id));
    // One signal, carrying the restored text: it lets the next paste leave the address as it is
    // instead of masking it again.
    ASSERT_EQ(skip.count(), 1);
    EXPECT_EQ(skip[0][0].toString(), QStringLiteral("Mail ann@example.com"));
    ClipItem both = textEntry(one + QLatin1Char(' ') + two, clock.now());
    EXPECT_EQ(actions().restorePlaceholders(both, map, events).result->title,
              QStringLiteral("Restored 2 private details"));

    // The same entry was restored a moment ago; with the map emptied its placeholder can't be
    // looked up, so the call fails and the pasteboard stays as it was.
    map.clear();
    const int writes = pasteboard.writes;
    EXPECT_EQ(actions().restorePlaceholders(single, map, events).failure,
              QStringLiteral("Those placeholders are no longer remembered. They are forgotten after a few hours, or "
                             "when the computer sleeps or locks."));
    EXPECT_EQ(pasteboard.writes, writes);
}

TEST_F(ClipboardActionsTest, ImageToolsPutTheNewPictureOnTheClipboard)
{
    const ClipItem entry = picture(QStringLiteral("dd"), "original");
    EXPECT_EQ(finished(actions().runImageTool(entry, QStringLiteral("Smaller picture"),
                                              [](const QByteArray& in) { return in + "-smaller"; })),
              ActionOutcome::success({QStringLiteral("Smaller picture"),
                                      QStringLiteral("The new picture is on your clipboard and in your history."),
                                      false, false},
                                     entry.id));
    EXPECT_EQ(pasteboard.types(), QStringList{PasteboardType::png});
    EXPECT_EQ(pasteboard.data(PasteboardType::png), QByteArray("original-smaller"));

    const int writes = pasteboard.writes;
    // The return type is written out because a lambda that only throws would be deduced to return
    // void. The text of the tool's Error becomes the failure, and nothing is written to the
    // pasteboard.
    EXPECT_EQ(finished(actions().runImageTool(entry, QStringLiteral("Smaller picture"),
                                              [](const QByteArray&) -> QByteArray {
                                                  throw Error(QStringLiteral("That picture can't be made smaller."));
                                              })),
              ActionOutcome::failed(QStringLiteral("That picture can't be made smaller."), entry.id));
    EXPECT_EQ(pasteboard.writes, writes);
}
