/*
 * Tests how jobs started from the window end up as a result card or an error line. The fixture
 * builds a window around a scripted language model, barcode reader and encoder; a test starts an
 * action, waits for the model to be asked or for the window to settle, answers by request index,
 * and compares the card, the error line, the store and the paste road. Each start empties the card
 * and the error line, which is what lets one test wait for several outcomes in turn. Time passes
 * only when a test advances the manual clock.
 */
#include "ai/AIAction.h"
#include "ai/AIService.h"
#include "ai/SecondLook.h"
#include "fakes/FakeLanguageModel.h"
#include "pictures/ImageTools.h"
#include "platform/ReaderFailure.h"
#include "platform/BarcodeReader.h"
#include "platform/DocumentReader.h"
#include "platform/QRCodeEncoder.h"
#include "privacy/PlaceholderMap.h"
#include "window/ActionRunner.h"
#include "WindowFixture.h"

#include <QImage>
#include <QPromise>
#include <QSignalSpy>

using namespace larkspan;
using namespace larkspan::test;

namespace {

// Reports the codes the test set, whatever the picture shows. The bytes still have to decode, so a
// test must supply a real picture to get past the throw.
class FakeBarcodes : public BarcodeReader {
public:
    QList<Barcode> codes;
    QList<Barcode> read(const QByteArray& picture) override
    {
        if (ImageTools::decode(picture).isNull())
            throw Error(QStringLiteral("That is no picture."));
        return codes;
    }
};

// Gives a symbol of valid size without encoding anything, enough for a picture to be drawn from
// it.
class FakeEncoder : public QRCodeEncoder {
public:
    Symbol encode(const QByteArray& message, Correction) override
    {
        // An empty message gives a default symbol, with no modules set.
        if (message.isEmpty())
            return {};
        Symbol symbol;
        symbol.side = 21;
        // 21 × 21 = 441 modules, of which each third one, 147 in all, is dark.
        for (int i = 0; i < 21 * 21; ++i)
            symbol.dark << (i % 3 == 0);
        return symbol;
    }
};

QByteArray pngOf(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // A new QImage has undefined pixels until it is filled.
    image.fill(Qt::white);
    return ImageTools::encodePNG(image);
}

// A job the test finishes by hand.
struct HeldJob {
    // Shared, because QPromise cannot be copied while the job's closure has to be, and because the
    // closure may outlive this struct.
    std::shared_ptr<QPromise<std::optional<ActionOutcome>>> promise =
        std::make_shared<QPromise<std::optional<ActionOutcome>>>();
    // Starts the promise and wraps its future as a job that leaves the clipboard actions alone.
    // Make one job from each HeldJob, since a promise is started and finished once.
    ActionRunner::Job job()
    {
        promise->start();
        auto held = promise;
        return [held](ClipboardActions&) { return held->future(); };
    }
    // The result goes in before finish(), as a finished promise takes no more. An outcome of
    // nullopt is still a result: the job ended with nothing to show.
    void finish(std::optional<ActionOutcome> outcome)
    {
        promise->addResult(std::move(outcome));
        promise->finish();
    }
};

// Adds the model service and the second look to the window fixture. They are set in the
// constructor because makeView() passes the pointers on when it builds the window, so a later
// change would not reach a window already made.
class ActionRunnerTest : public WindowTest {
protected:
    ActionRunnerTest() : service(&model, clock)
    {
        ai = &service;
        secondLook = &look;
    }

    // Makes the window and then gives its runner the fakes, which must happen after each
    // makeView() because that builds a new ContentView with its own runner. References to an
    // earlier window dangle from then on.
    ContentView& window()
    {
        ContentView& v = makeView();
        // The first tool, the text recognizer, is left empty; the redaction test relies on that.
        v.actions()->setTools({{}, &barcodes, &encoder});
        v.actions()->setPlaceholders(&placeholders);
        // Fixes the language that translations go into, so the expected instructions do not depend
        // on the machine.
        v.actions()->setLocale(QLocale(QLocale::German, QLocale::Germany));
        return v;
    }

    // Waits until the window shows a card or an error line.
    bool settled()
    {
        // True as soon as either one is present. It tells a new outcome from an old one only
        // because starting a job has emptied both, so call it after the start.
        return waitUntil([this] { return view->actions()->result() || view->actions()->errorMessage(); });
    }
    // Compares the running total for the test, not the requests since the last call, and wants it
    // exact: one request too many fails like one too few.
    bool asked(int count)
    {
        return waitUntil([&] { return model.requests.size() == count; });
    }
    // Lets queued continuations run without waiting for anything in particular.
    static void drain()
    {
        // The condition cannot come true, so the wait uses up its whole limit while events are
        // handled. Checks that nothing happened need this, as they have no event to wait for.
        waitUntil([] { return false; }, 50);
    }

    // Adds a picture entry, writing its file only when bytes are given; nullopt makes an entry
    // whose picture file is missing.
    ClipItem picture(const QString& hash, const std::optional<QByteArray>& bytes)
    {
        if (bytes)
            writeFile(imagePath(hash + QStringLiteral(".png")), *bytes);
        return add(QStringLiteral("Image"), 0, [&](ClipItem& item) { item.setImageHash(hash); });
    }

    // Declared before the service, which is constructed with its address, as members are built in
    // this order.
    FakeLanguageModel model;
    AIService service;
    SecondLook look;
    FakeBarcodes barcodes;
    FakeEncoder encoder;
    // The map the runner restores from, separate from maskedDetails in the base fixture: a
    // placeholder has to be made here for a restore to find it.
    PlaceholderMap placeholders{PlaceholderMap::defaultLifetime, clock};
};

} // namespace

// Runs one job for each kind of outcome. The old card and error line set first give the first
// start something to empty; later rounds have what the round before left.
TEST_F(ActionRunnerTest, AStartEmptiesTheCardAndTheOutcomeShowsAsCardOrErrorLine)
{
    ContentView& v = window();
    ActionRunner& runner = *v.actions();
    v.actions()->setResult(ActionResult{QStringLiteral("Old"), QStringLiteral("old"), true, std::nullopt});
    v.actions()->setErrorMessage(QStringLiteral("Old problem"));

    struct Case {
        std::optional<ActionOutcome> outcome;
        std::optional<ActionResult> card;
        std::optional<QString> error;
    };
    // The last flag of a success marks a restored text: when true, the card carries the text a
    // second time in its last field, which pasting uses to send it unmasked. The last case, no
    // outcome at all, leaves both places empty.
    const QList<Case> cases = {
        {ActionOutcome::success({QStringLiteral("QR code"), QStringLiteral("a\nb"), true, false}),
         ActionResult{QStringLiteral("QR code"), QStringLiteral("a\nb"), true, std::nullopt}, std::nullopt},
        {ActionOutcome::success({QStringLiteral("Restored 1 private detail"), QStringLiteral("x@y.z"), true, true}),
         ActionResult{QStringLiteral("Restored 1 private detail"), QStringLiteral("x@y.z"), true,
                      QStringLiteral("x@y.z")},
         std::nullopt},
        {ActionOutcome::failed(QStringLiteral("No QR code found in that picture.")), std::nullopt,
         QStringLiteral("No QR code found in that picture.")},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        HeldJob held;
        // The job is held open, so the two checks that follow see the effect of the start alone.
        runner.perform(held.job());
        // Emptied at once, before the job ends.
        EXPECT_FALSE(v.actions()->result());
        EXPECT_FALSE(v.actions()->errorMessage());
        held.finish(c.outcome);
        // Drained rather than settled, because the case with no outcome shows nothing to wait for.
        drain();
        EXPECT_EQ(v.actions()->result(), c.card);
        EXPECT_EQ(v.actions()->errorMessage(), c.error);
    }
}

// Jobs are neither serialised nor cancelled: each start empties the card and the error line, each
// outcome shows when its job ends, and the one that ends last stays; a card and an error line of two
// jobs show together.
TEST_F(ActionRunnerTest, TheOutcomeOfWhicheverJobEndsLastStays)
{
    ContentView& v = window();
    ActionRunner& runner = *v.actions();
    const auto card = [](const char* title) {
        return ActionOutcome::success({QString::fromLatin1(title), QStringLiteral("text"), false, false});
    };
    // An empty string stands for no card, so a missing card fails a comparison instead of being
    // dereferenced.
    const auto title = [&] { return v.actions()->result() ? v.actions()->result()->title : QString(); };

    // Both end with a result: the one that ends last shows, whichever started first.
    HeldJob first;
    HeldJob second;
    runner.perform(first.job());
    runner.perform(second.job());
    // Finished in the reverse order of starting: Second shows, then First replaces it.
    second.finish(card("Second"));
    drain();
    EXPECT_EQ(title(), QStringLiteral("Second"));
    first.finish(card("First"));
    drain();
    EXPECT_EQ(title(), QStringLiteral("First"));

    // The older one ends first, while the newer still runs: it shows until the newer ends.
    HeldJob third;
    HeldJob fourth;
    runner.perform(third.job());
    runner.perform(fourth.job());
    EXPECT_FALSE(v.actions()->result()) << "every start empties the card";
    third.finish(card("Third"));
    drain();
    EXPECT_EQ(title(), QStringLiteral("Third"));
    fourth.finish(card("Fourth"));
    drain();
    EXPECT_EQ(title(), QStringLiteral("Fourth"));

    // One ends with a result, the other with a failure: the card and the error line show together,
    // in either order.
    for (const bool failureLast : {true, false}) {
        SCOPED_TRACE(failureLast ? "failure last" : "result last");
        HeldJob succeeds;
        HeldJob fails;
        runner.perform(succeeds.job());
        runner.perform(fails.job());
        if (failureLast) {
            succeeds.finish(card("Answer"));
            // Lets the first outcome arrive before the second job ends, so the order under test is
            // the order of arrival.
            drain();
            fails.finish(ActionOutcome::failed(QStringLiteral("No QR code found in that picture.")));
        } else {
            fails.finish(ActionOutcome::failed(QStringLiteral("No QR code found in that picture.")));
            drain();
            succeeds.finish(card("Answer"));
        }
        drain();
        EXPECT_EQ(title(), QStringLiteral("Answer"));
        EXPECT_EQ(v.actions()->errorMessage(), QStringLiteral("No QR code found in that picture."));
    }

    // A job that ends with nothing changes nothing of what an earlier one showed.
    HeldJob shows;
    HeldJob nothing;
    runner.perform(shows.job());
    runner.perform(nothing.job());
    shows.finish(card("Shown"));
    drain();
    // The empty outcome arrives last and must not wipe the card; only a start does that.
    nothing.finish(std::nullopt);
    drain();
    EXPECT_EQ(title(), QStringLiteral("Shown"));
    EXPECT_FALSE(v.actions()->errorMessage());
}

// Follows outcomes by entry id through an edit, a change of selection, a deletion and two jobs at
// once.
TEST_F(ActionRunnerTest, AnOutcomeStaysWithTheEntryItStartedOnAndIsDroppedWhenThatEntryIsGone)
{
    const ClipItem started = add(QStringLiteral("first entry"));
    const ClipItem other = add(QStringLiteral("second entry"), 5);
    ContentView& v = window();
    ActionRunner& runner = *v.actions();

    // Changed meanwhile, and another entry selected: shown, and still about the first entry.
    HeldJob changed;
    runner.perform(changed.job(), started.id);
    // The edit changes the text but keeps the id, so the outcome still finds its entry.
    store->updateText(started, QStringLiteral("first entry, edited"));
    v.list()->setSelection(other.id);
    changed.finish(ActionOutcome::success({QStringLiteral("Summarize"), QStringLiteral("short"), true, false}));
    drain();
    ASSERT_TRUE(v.actions()->result());
    EXPECT_EQ(runner.resultEntry(), started.id);
    // The text form has no braces, the same form runAction() takes for an entry.
    EXPECT_EQ(runner.resultEntryText(), started.id.toString(QUuid::WithoutBraces));

    // Deleted meanwhile: nothing about it shows.
    HeldJob deleted;
    runner.perform(deleted.job(), other.id);
    // Taken fresh from the store, then deleted while the job is still running.
    store->deleteItem(*store->item(other.id));
    deleted.finish(ActionOutcome::success({QStringLiteral("Summarize"), QStringLiteral("gone"), true, false}));
    drain();
    EXPECT_FALSE(v.actions()->result());
    EXPECT_FALSE(v.actions()->errorMessage());
    // The card of the first job was emptied when this one started, so nothing may be left here
    // from either.
    EXPECT_FALSE(runner.resultEntry());

    // Two jobs on two entries, one ending with a card and one with an error line: each keeps its
    // own entry, whichever ends last.
    const ClipItem third = add(QStringLiteral("third entry"), 10);
    HeldJob onStarted;
    HeldJob onThird;
    runner.perform(onStarted.job(), started.id);
    runner.perform(onThird.job(), third.id);
    // The failure arrives first and the card second. Card and error line keep separate entries, so
    // the later card must not move the error line to the first entry.
    onThird.finish(ActionOutcome::failed(QStringLiteral("Couldn't shrink that picture.")));
    drain();
    onStarted.finish(ActionOutcome::success({QStringLiteral("Summarize"), QStringLiteral("short"), true, false}));
    drain();
    EXPECT_EQ(runner.resultEntry(), started.id);
    EXPECT_EQ(runner.errorEntry(), third.id);
    // Dismissing clears the card with its entry and leaves the error line with its own.
    runner.dismissResult();
    EXPECT_FALSE(runner.resultEntry());
    EXPECT_EQ(runner.errorEntry(), third.id);
}

// The limit is measured on the manual clock, so the test reaches it without waiting for real time.
TEST_F(ActionRunnerTest, AJobThatOutrunsTheModelsTimeLimitEndsWithTheTimeoutSentence)
{
    ContentView& v = window();
    HeldJob held;
    v.actions()->perform(held.job());
    // One second short of the limit nothing may show; the next second reaches it exactly, and that
    // already counts as too long.
    clock.advanceSeconds(AIService::timeLimitSeconds - 1);
    drain();
    EXPECT_FALSE(v.actions()->errorMessage());
    clock.advanceSeconds(1);
    ASSERT_TRUE(settled());
    EXPECT_EQ(v.actions()->errorMessage(), AIService::timeoutSentence());
    // Its late outcome is dropped.
    held.finish(ActionOutcome::success({QStringLiteral("Late"), QStringLiteral("late"), true, false}));
    drain();
    EXPECT_FALSE(v.actions()->result());
}

// Goes through the card's buttons one after the other on the same window, so the counts of skips
// and pastes carry over from step to step.
TEST_F(ActionRunnerTest, TheCardsButtonsPasteCopyAndDismiss)
{
    ContentView& v = window();
    ActionRunner& runner = *v.actions();
    QSignalSpy skips(&safePaste, &SafePasteEvents::skipNext);

    // A restored text goes out unmasked: the skip comes before the paste road gets it.
    bool skippedFirst = false;
    // Looks at the spy at the moment the paste road gets the entry; afterwards the counts alone
    // could not tell which came first.
    host.onSelect = [&](const ClipItem&) { skippedFirst = skips.size() == 1; };
    v.actions()->setResult(ActionResult{QStringLiteral("Restored 1 private detail"),
                                        QStringLiteral("mail me at a@b.cd"), true,
                                        QStringLiteral("mail me at a@b.cd")});
    runner.pasteResult();
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_TRUE(skippedFirst);
    EXPECT_EQ(skips.first().first().toString(), QStringLiteral("mail me at a@b.cd"));
    EXPECT_EQ(chosen[0].text, QStringLiteral("mail me at a@b.cd"));
    EXPECT_FALSE(store->item(chosen[0].id)); // a new entry, not stored
    EXPECT_TRUE(v.actions()->result());      // the card stays

    // Any other result pastes without the skip.
    v.actions()->setResult(ActionResult{QStringLiteral("Answer"), QStringLiteral("42"), false, std::nullopt});
    runner.pasteResult();
    // Still the one skip from the restored text: this card's last field is empty, so none was
    // added.
    EXPECT_EQ(skips.size(), 1);
    EXPECT_EQ(chosen.last().text, QStringLiteral("42"));

    // Copying adds one history entry with the whole text; the card stays.
    const int before = int(store->items().size());
    QString longText;
    // Fourteen lines, the last with its line break, so a copy that was shortened or trimmed would
    // not compare equal.
    for (int line = 1; line <= 14; ++line)
        longText += QStringLiteral("line %1\n").arg(line);
    v.actions()->setResult(ActionResult{QStringLiteral("Result"), longText, true, std::nullopt});
    runner.copyResult();
    EXPECT_EQ(int(store->items().size()), before + 1);
    EXPECT_EQ(store->items().toList().first().text, longText);
    EXPECT_TRUE(v.actions()->result());

    v.actions()->setErrorMessage(QStringLiteral("Earlier problem"));
    runner.dismissResult();
    EXPECT_FALSE(v.actions()->result());
    EXPECT_EQ(v.actions()->errorMessage(), QStringLiteral("Earlier problem"));
    // With the card gone there is nothing to paste.
    EXPECT_FALSE(runner.resultPasteable());
}

// Checks the rule for the ask row. One word is too short even with a question mark, spaces around
// the query do not matter, a command such as "summarize the last 3" needs no question mark, and
// four plain words are a search. Without a model the answer is no for each.
TEST_F(ActionRunnerTest, WhetherAQueryCanBeAsked)
{
    ContentView& v = window();
    struct Case {
        QString query;
        std::optional<QString> unavailable;
        bool canAsk;
    };
    const QList<Case> cases = {
        {QStringLiteral("why?"), std::nullopt, false},
        {QStringLiteral("what was the code?"), std::nullopt, true},
        {QStringLiteral("  what was the code?  "), std::nullopt, true},
        {QStringLiteral("summarize the last 3"), std::nullopt, true},
        {QStringLiteral("summarize this"), std::nullopt, false}, // two words only
        {QStringLiteral("grocery list for monday"), std::nullopt, false},
        {QStringLiteral("what was the code?"), QStringLiteral("The local AI model isn't answering."), false},
        {QStringLiteral("summarize the last 3"), QStringLiteral("No local AI model is set up."), false},
    };
    for (const Case& c : cases) {
        model.reason = c.unavailable;
        // The service remembers its availability for cacheSeconds. One second more makes it look
        // again, and the call below does so before the query is set, so canAsk() judges by this
        // case's reason and not the one before.
        clock.advanceSeconds(AIService::cacheSeconds + 1);
        (void)service.unavailableReason();
        v.query()->setQuery(c.query);
        EXPECT_EQ(v.actions()->canAsk(), c.canAsk) << c.query.toStdString();
        // The row on screen has to follow canAsk(), or it would offer a question that cannot be
        // asked.
        EXPECT_EQ(v.layout()->isSlotShown(WindowTypes::Slot::askRow), c.canAsk) << c.query.toStdString();
    }
}

// Asks three times in one window. Requests pile up in the model, so the n-th question is answered
// at index n - 1.
TEST_F(ActionRunnerTest, AskingShowsAnAnswerOrAResult)
{
    add(QStringLiteral("The parcel code is 7731"), 60);
    ContentView& v = window();
    ActionRunner& runner = *v.actions();

    v.query()->setQuery(QStringLiteral("  what was the parcel code?  "));
    runner.ask();
    ASSERT_TRUE(asked(1));
    // Each request is a pair of instructions and text; the text ends with the query, trimmed of
    // the spaces typed around it.
    EXPECT_TRUE(model.requests[0].second.endsWith(QStringLiteral("what was the parcel code?")));
    model.answer(0, QStringLiteral("7731"));
    ASSERT_TRUE(settled());
    EXPECT_EQ(v.actions()->result(),
              (ActionResult{QStringLiteral("Answer"), QStringLiteral("7731"), false, std::nullopt}));
    // The third field of the card decides this: false for an answer to a question, true for a
    // rewritten text.
    EXPECT_FALSE(runner.resultPasteable());

    v.query()->setQuery(QStringLiteral("rewrite this more politely"));
    runner.ask();
    ASSERT_TRUE(asked(2));
    model.answer(1, QStringLiteral("Kindly, the parcel code is 7731."));
    ASSERT_TRUE(settled());
    EXPECT_EQ(v.actions()->result()->title, QStringLiteral("Result"));
    EXPECT_TRUE(runner.resultPasteable());

    v.query()->setQuery(QStringLiteral("what did I copy today?"));
    runner.ask();
    ASSERT_TRUE(asked(3));
    model.fail(2, QStringLiteral("The local AI model isn't answering."));
    ASSERT_TRUE(settled());
    EXPECT_EQ(v.actions()->errorMessage(), QStringLiteral("The local AI model isn't answering."));
}

// With no text entries the question ends in an error line before the model is asked.
TEST_F(ActionRunnerTest, AskingAnEmptyHistorySaysSo)
{
    ContentView& v = window();
    v.query()->setQuery(QStringLiteral("what did I copy?"));
    v.actions()->ask();
    ASSERT_TRUE(settled());
    EXPECT_EQ(v.actions()->errorMessage(), QStringLiteral("There's no text in your history to look through yet."));
    EXPECT_TRUE(model.requests.isEmpty());
}

// Pins the wording sent to the model: 503 characters, with four line breaks and none at the end,
// so five lines. Any deliberate change to the wording has to be made here too.
TEST_F(ActionRunnerTest, TheFixedExplainInstructionsAreExact)
{
    const QString text = instructions(AIAction::explain);
    EXPECT_EQ(text.size(), 503);
    EXPECT_EQ(text.count(u'\n'), 4);
    EXPECT_FALSE(text.endsWith(u'\n'));
    EXPECT_TRUE(text.startsWith(QStringLiteral("The user copied this text from their screen and wants to understand "
                                               "it. Reply in plain English, in 2 to 4 short sentences.\nFirst say")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("say briefly what it is.\nOutput only the explanation.")));
}

TEST_F(ActionRunnerTest, ASecondLookIsTakenUpOnceWhenTheRequestChanges)
{
    // A request left from before the window was made is not taken up.
    look.ask(QStringLiteral("left over"), SecondLook::Kind::explain);
    ContentView& v = window();
    // Gives the window a chance to take the old request up, so that the empty list below means
    // something.
    drain();
    EXPECT_TRUE(model.requests.isEmpty());
    EXPECT_TRUE(look.request());
    // Clears the leftover, so the loop starts with no request pending.
    look.take();

    struct Case {
        QString text;
        SecondLook::Kind kind;
        QString instructions;
        QString title;
    };
    // Whole sentences of French, for which the title also names the language; the English message
    // gets the plain title.
    const QString french = QStringLiteral(
        "Le fichier de configuration est introuvable. Vérifiez que le chemin indiqué existe et que vous avez les "
        "droits de lecture sur ce dossier avant de relancer le programme.");
    // German in the translation's instructions comes from the locale set in window().
    const QList<Case> cases = {
        {QStringLiteral("Segmentation fault (core dumped)"), SecondLook::Kind::explain, instructions(AIAction::explain),
         QStringLiteral("Explanation")},
        {french, SecondLook::Kind::explain, instructions(AIAction::explain),
         QStringLiteral("Explanation · from French")},
        {QStringLiteral("Good morning"), SecondLook::Kind::translate,
         QStringLiteral("Translate the text below into German. Reply with the translation only."),
         QStringLiteral("Translation")},
    };
    int n = 0;
    for (const Case& c : cases) {
        look.ask(c.text, c.kind);
        // Checked before waiting for the model: the window takes the request inside the call to
        // ask(), which keeps it from being run twice.
        EXPECT_FALSE(look.request()); // taken at once
        // n is the index of this round's request and also the number already made, so the first
        // round waits for 1 and answers index 0.
        ASSERT_TRUE(asked(n + 1));
        EXPECT_EQ(model.requests[n].first, c.instructions);
        EXPECT_EQ(model.requests[n].second, c.text);
        model.answer(n, QStringLiteral("answer %1").arg(n));
        ASSERT_TRUE(settled());
        EXPECT_EQ(v.actions()->result(),
                  (ActionResult{c.title, QStringLiteral("answer %1").arg(n), true, std::nullopt}));
        EXPECT_FALSE(v.preview()->translateText());
        ++n;
    }
    EXPECT_EQ(model.requests.size(), 3); // each request once
}

TEST_F(ActionRunnerTest, QRCodesAreReadAndMade)
{
    ContentView& v = window();
    ActionRunner& runner = *v.actions();
    // A real picture, as the fake reader refuses bytes that do not decode.
    const ClipItem codes = picture(QStringLiteral("codes"), pngOf(40, 40));

    // Two codes in one picture become one card and one history entry, joined by a line break.
    barcodes.codes = {{QStringLiteral("https://example.org"), QStringLiteral("QRCode"), true},
                      {QStringLiteral("WIFI:S:home;;"), QStringLiteral("QRCode"), true}};
    runner.readQR(*store->item(codes.id));
    ASSERT_TRUE(settled());
    EXPECT_EQ(v.actions()->result(),
              (ActionResult{QStringLiteral("QR code"), QStringLiteral("https://example.org\nWIFI:S:home;;"), true,
                            std::nullopt}));
    EXPECT_EQ(store->items().toList().first().text, QStringLiteral("https://example.org\nWIFI:S:home;;"));

    barcodes.codes.clear();
    runner.readQR(*store->item(codes.id));
    ASSERT_TRUE(settled());
    EXPECT_EQ(v.actions()->errorMessage(), ActionRunner::noQRCodeSentence());

    // A picture whose file is missing clears the earlier line and shows nothing.
    const ClipItem missing = picture(QStringLiteral("missing"), std::nullopt);
    runner.readQR(missing);
    drain();
    EXPECT_FALSE(v.actions()->result());
    EXPECT_FALSE(v.actions()->errorMessage());

    // Noted beforehand, as making the code has to move the count; the card only says that the code
    // is ready.
    const qint64 changes = pasteboard.changeCount();
    runner.makeQR(QStringLiteral("https://example.org"));
    ASSERT_TRUE(settled());
    EXPECT_EQ(v.actions()->result(),
              (ActionResult{QStringLiteral("QR code ready"), ActionRunner::qrReadyText(), false, std::nullopt}));
    EXPECT_GT(pasteboard.changeCount(), changes); // on the clipboard, for the poll to record
}

// A file whose reading ended the reader process (its PDF reader crashed on it) is marked in its
// entry and not read again, until it is copied again; a failure that is no fault of the file (the
// reader could not start) marks nothing.
TEST_F(ActionRunnerTest, AFileWhoseReadingEndsTheReaderIsNotReadAgainUntilCopiedAgain)
{
    // Fails each text request with the kind the test chose and counts the attempts, which shows
    // whether the runner went to the reader at all. The name asked hides the fixture's method only
    // inside this struct.
    struct FailingDocuments : DocumentReader {
        ReaderFailure::Kind kind = ReaderFailure::Kind::crashed;
        int asked = 0;
        QString pdfText(const QByteArray&, int, int, qsizetype) override
        {
            ++asked;
            throw ReaderFailure(kind);
        }
        Page pdfPage(const QByteArray&, int, double, double, int) override { return {}; }
    } documents;
    ContentView& v = window();
    ActionRunner& runner = *v.actions();
    // Replaces the tools set in window(), so the other fakes are passed again along with the
    // document reader.
    runner.setTools({{}, &barcodes, &encoder, &documents});
    const QString path = home.dataHome() + QStringLiteral("/report.pdf");
    // The content is not parsed here, since the fake throws whatever it gets.
    writeFile(path, QByteArrayLiteral("%PDF-1.7 hostile"));
    auto file = [&] {
        return add(QStringLiteral("report.pdf"), 0, [&](ClipItem& item) { item.setFileURLs(QStringList{path}); });
    };

    // The harmless failure comes first: it must leave the entry unmarked, or the crash that
    // follows could not be reached through the same entry.
    documents.kind = ReaderFailure::Kind::unavailable;
    const ClipItem entry = file();
    runner.readFileText(path, entry.id);
    ASSERT_TRUE(settled());
    EXPECT_EQ(v.actions()->errorMessage(), ReaderFailure(ReaderFailure::Kind::unavailable).errorDescription());
    EXPECT_FALSE(store->item(entry.id)->readFailure());

    documents.kind = ReaderFailure::Kind::crashed;
    runner.readFileText(path, entry.id);
    // Waits for the mark in the store itself, which is what the next attempt is decided by.
    ASSERT_TRUE(waitUntil([&] { return store->item(entry.id)->readFailure().has_value(); }));
    EXPECT_EQ(*store->item(entry.id)->readFailure(), QStringLiteral("crashed"));
    // One attempt for each kind of failure so far; the refused attempt below must leave it at two.
    EXPECT_EQ(documents.asked, 2);

    runner.readFileText(path, entry.id);
    ASSERT_TRUE(waitUntil([&] { return v.actions()->errorMessage() == ActionRunner::notReadAgainSentence(); }));
    EXPECT_EQ(documents.asked, 2) << "not read again";

    // Copied again, the file may have changed: it is read when asked.
    ClipItem copy = ClipItem::create(QStringLiteral("report.pdf"), clock.now());
    // The same file path makes this a copy of the earlier entry: insertion leaves one entry in the
    // store, without the mark. The id it returns is the one to go on with.
    copy.setFileURLs(QStringList{path});
    const std::optional<QUuid> again = store->insert(copy);
    ASSERT_TRUE(again);
    EXPECT_EQ(store->count(), 1);
    EXPECT_FALSE(store->item(*again)->readFailure());
    runner.readFileText(path, *again);
    ASSERT_TRUE(waitUntil([&] { return documents.asked == 3; }));
}

// Runs the picture tools and the file reading in one window, failures included; each start clears
// what the step before showed.
TEST_F(ActionRunnerTest, PictureToolsAndFileTextEndInTheirCards)
{
    ContentView& v = window();
    ActionRunner& runner = *v.actions();
    const ClipItem photo = picture(QStringLiteral("photo"), pngOf(30, 20));

    // The return type is spelled out because a lambda that only throws would be deduced to return
    // void. The exception's sentence has to reach the error line.
    runner.runImageTool(photo, QStringLiteral("Smaller picture"), [](const QByteArray&) -> QByteArray {
        throw ImageTools::ToolError(QStringLiteral("Couldn't shrink that picture."));
    });
    ASSERT_TRUE(settled());
    EXPECT_EQ(v.actions()->errorMessage(), QStringLiteral("Couldn't shrink that picture."));

    // Handing the bytes back unchanged is enough, as the card reports a new picture and not what
    // was done to it.
    runner.runImageTool(photo, QStringLiteral("Smaller picture"), [](const QByteArray& bytes) { return bytes; });
    ASSERT_TRUE(settled());
    EXPECT_EQ(v.actions()->result(),
              (ActionResult{QStringLiteral("Smaller picture"), ActionRunner::newPictureText(), false, std::nullopt}));

    // Hiding text needs the recognizer, which this window has not got.
    runner.redact(photo);
    ASSERT_TRUE(settled());
    EXPECT_EQ(v.actions()->errorMessage(), ActionRunner::noRecognizerSentence());

    const QString path = home.dataHome() + QStringLiteral("/notes.txt");
    // The spaces and the line break around the text are trimmed, in the card and in the history
    // entry alike.
    writeFile(path, QByteArrayLiteral("  Meeting at noon  \n"));
    runner.readFileText(path);
    ASSERT_TRUE(settled());
    EXPECT_EQ(v.actions()->result(),
              (ActionResult{QStringLiteral("Text from file"), QStringLiteral("Meeting at noon"), true, std::nullopt}));
    EXPECT_EQ(store->items().toList().first().text, QStringLiteral("Meeting at noon"));

    runner.readFileText(home.dataHome() + QStringLiteral("/absent.txt"));
    ASSERT_TRUE(settled());
    // Only the presence of a message is checked, not its wording.
    EXPECT_TRUE(v.actions()->errorMessage());
    EXPECT_FALSE(v.actions()->result());
}

TEST_F(ActionRunnerTest, RestoringPutsTheDetailsBackUnmasked)
{
    ContentView& v = window();
    // Made in the map the runner was given in window(), so the runner can turn it back into the
    // address.
    const QString placeholder = placeholders.placeholder(QStringLiteral("ann@example.org"), FindingKind::email);
    const ClipItem masked = add(QStringLiteral("Write to ") + placeholder);
    v.actions()->restorePlaceholders(masked);
    ASSERT_TRUE(settled());
    // The restored text stands in the card twice: as the text shown and as the one to paste
    // without masking.
    EXPECT_EQ(v.actions()->result(),
              (ActionResult{QStringLiteral("Restored 1 private detail"), QStringLiteral("Write to ann@example.org"),
                            true, QStringLiteral("Write to ann@example.org")}));
}

// The menu passes ids only, and the runner looks up both the action and the entry when it runs.
TEST_F(ActionRunnerTest, TheRowsAIMenuRunsTheChosenActionOnTheEntryAsItIsNow)
{
    const ClipItem entry = add(QStringLiteral("Guten Morgen"));
    ContentView& v = window();
    const AIActionItem summarize = AIActionItem::builtIn(AIAction::summarize);
    v.actions()->runAction(entry.id.toString(QUuid::WithoutBraces), summarize.id);
    ASSERT_TRUE(asked(1));
    EXPECT_EQ(model.requests[0], qMakePair(summarize.instructions, QStringLiteral("Guten Morgen")));
    model.answer(0, QStringLiteral("A greeting."));
    ASSERT_TRUE(settled());
    EXPECT_EQ(v.actions()->result()->title, summarize.title);
    EXPECT_EQ(v.actions()->resultEntry(), entry.id);

    // An unknown action or entry runs nothing.
    v.actions()->runAction(entry.id.toString(QUuid::WithoutBraces), QStringLiteral("Nonsense"));
    v.actions()->runAction(QUuid::createUuid().toString(QUuid::WithoutBraces), summarize.id);
    // Both calls should do nothing, so there is no outcome to wait for, and the count stays at the
    // one request made above.
    drain();
    EXPECT_EQ(model.requests.size(), 1);
}

// Return either pastes or asks, depending on exactCount(). The count is asserted first, so that a
// search that went wrong is not taken for a wrong key.
TEST_F(ActionRunnerTest, ReturnAsksOnlyWhenNoEntryMatchesAsTyped)
{
    add(QStringLiteral("where is the key? under the mat"));
    ContentView& v = window();

    // An entry holds the text as typed: Return pastes it.
    v.query()->setQuery(QStringLiteral("where is the key?"));
    ASSERT_EQ(v.list()->exactCount(), 1);
    EXPECT_EQ(v.handleKey(key(Qt::Key_Return)), WindowTypes::KeyOutcome::handled);
    EXPECT_EQ(chosen.size(), 1);
    EXPECT_TRUE(model.requests.isEmpty());

    // Nothing matches: Return asks.
    v.query()->setQuery(QStringLiteral("where did I park the car?"));
    ASSERT_EQ(v.list()->exactCount(), 0);
    EXPECT_EQ(v.handleKey(key(Qt::Key_Return)), WindowTypes::KeyOutcome::handled);
    EXPECT_TRUE(asked(1));
    // Still the one paste from before: asking must not paste as well.
    EXPECT_EQ(chosen.size(), 1);

    // Without the model it is searched as usual and nothing is asked.
    model.reason = QStringLiteral("No local AI model is set up.");
    // Past the cache time again, so that the service notices the model is gone.
    clock.advanceSeconds(AIService::cacheSeconds + 1);
    (void)service.unavailableReason();
    v.query()->setQuery(QStringLiteral("where did I park the bike?"));
    // The key still counts as handled although nothing is asked, and the model keeps its single
    // request.
    EXPECT_EQ(v.handleKey(key(Qt::Key_Return)), WindowTypes::KeyOutcome::handled);
    drain();
    EXPECT_EQ(model.requests.size(), 1);
}
