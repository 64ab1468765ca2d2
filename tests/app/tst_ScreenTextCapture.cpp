// Reading text off the screen through the application: the tray's reading state, the history,
// the sounds, the event log and the second-look offer, with the selection and the recognition
// replaced by fakes.
#include "ai/AIAction.h"
#include "ai/AIActions.h"
#include "ai/AIService.h"
#include "ai/SecondLook.h"
#include "app/Application.h"
#include "app/ScreenTextCapture.h"
#include "app/TrayController.h"
#include "common/TestEnv.h"
#include "fakes/FakeAppActivation.h"
#include "fakes/FakeKeySender.h"
#include "fakes/FakeLanguageModel.h"
#include "fakes/FakePasteboard.h"
#include "fakes/FakePrompter.h"
#include "fakes/FakeStatusItem.h"
#include "pasting/PasteHUD.h"
#include "pasting/PastePipeline.h"
#include "pictures/PictureSimilarity.h"
#include "platform/ScreenRegionPicker.h"
#include "platform/TextRecognizer.h"
#include "privacy/SafePasteImage.h"
#include "settings/AppSettings.h"
#include "settings/DefaultsStore.h"
#include "store/ClipboardStore.h"
#include "support/EventLog.h"
#include "window/PopoverController.h"
#include "window/PopoverWindow.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QPromise>
#include <QSemaphore>

using namespace larkspan;
using namespace larkspan::test;
using namespace Qt::StringLiterals;

namespace {

class Popover : public PopoverWindow {
public:
    bool isShown() const override { return shown; }
    void show(bool) override
    {
        shown = true;
        ++opens;
    }
    void close() override
    {
        shown = false;
        ++closes;
    }
    bool shown = false;
    int opens = 0;
    int closes = 0;
};

// Gives the lines it is told to, or fails; may be held until released.
class ScriptedRecognizer : public TextRecognizer {
public:
    // Ignores the picture and the flag; the outcome depends only on the fields, taken in the order
    // hold, fail, text. With hold set the calling thread blocks here, so the reading has to run on
    // another thread than the test, which is the one that releases the gate.
    QList<TextObservation> recognize(const QByteArray&, bool) override
    {
        // The semaphore starts without permits, so acquire() waits for one release(); each held
        // reading uses up one.
        if (hold)
            gate.acquire();
        if (fail)
            throw Error(u"broken"_s);
        QList<TextObservation> lines;
        // All lines get the same rectangle, so the order the tests expect comes from the list and
        // not from positions on the picture.
        for (const QString& line : text)
            lines << TextObservation{{line}, QRectF(0, 0, 1, 0.1), {}};
        return lines;
    }
    QStringList text;
    bool fail = false;
    bool hold = false;
    QSemaphore gate;
};

// The screen selection: the shot the test set, or a cancelled one; counts the selections.
class ScriptedSelection : public ScreenRegionPicker {
public:
    // The future is already finished when it is returned, so the selection itself takes no time. A
    // cancelled selection is a null picture, not a cancelled future, and it is counted like any
    // other.
    QFuture<QImage> selectScreenRegion() override
    {
        ++selections;
        QPromise<QImage> promise;
        promise.start();
        promise.addResult(cancel ? QImage() : shot);
        // Needed before the promise goes out of scope: a QPromise destroyed unfinished cancels its
        // future, and the picture would not arrive as a normal result.
        promise.finish();
        return promise.future();
    }
    QImage shot;
    bool cancel = false;
    int selections = 0;
};

// Builds a real Application over fakes for each test. Tests set the recognizer and the selection,
// start a capture and then look at the store, the tray title, the collected sounds and the log.
// The platform refers to the members below, so they have to outlive the application.
class ScreenTextCaptureTest : public ::testing::Test {
protected:
    ScreenTextCaptureTest() : defaults(home.configHome() + u"/Larkspan/Larkspan.ini"_s), settings(defaults, {}) { }

    void SetUp() override
    {
        Application::Platform platform(pasteboard, tray, triggers, settings, log);
        platform.clock = &clock;
        platform.paths.application = home.dataHome() + u"/Larkspan"_s;
        platform.paths.config = home.configHome() + u"/Larkspan"_s;
        platform.paths.api = home.dataHome() + u"/Larkspan"_s;
        platform.polling = false;
        platform.keys = &keys;
        platform.apps = &apps;
        platform.prompter = &prompter;
        platform.textRecognizer = &recognizer;
        platform.screenRegion = &selection;
        // Read once, here. A derived fixture that wants a model must set the pointer in its
        // constructor, which runs before SetUp(); set later, it would have no effect on this
        // application.
        platform.languageModel = languageModel;
        settings.setHasSeenWelcome(true);
        application = std::make_unique<Application>(platform);
        // Given before start(), so that the application has the counting window from the
        // beginning.
        application->popover().setWindow(&popover);
        application->start();
        QObject::connect(&capture(), &ScreenTextCapture::soundWanted, &capture(),
                         [this](const QString& id) { sounds << id; });
        // Any picture that is not null counts as a made selection; what it shows does not matter,
        // as the scripted recognizer never looks at it.
        selection.shot = QImage(40, 20, QImage::Format_RGB32);
        selection.shot.fill(Qt::white);
    }

    // The application goes before what it was built over (a fixture's model among them), as in
    // the program.
    void TearDown() override { application.reset(); }

    // Usable only between SetUp() and TearDown(), while the application exists.
    ScreenTextCapture& capture() { return *application->screenTextCapture(); }

    // Starts a capture and returns once it has ended, whether it gave text, failed or was
    // cancelled. It suits only tests that need not act in between; those that move the clock or
    // hold the reading start the capture themselves.
    void runCapture()
    {
        bool ended = false;
        // The connection ends with this object when the function returns, so a later capture
        // cannot write to the local flag through the lambda. It is made before the capture starts,
        // or an early end could be missed.
        QObject context;
        QObject::connect(&capture(), &ScreenTextCapture::captureEnded, &context, [&] { ended = true; });
        capture().captureScreenText();
        ASSERT_TRUE(waitUntil([&] { return ended; }));
    }

    // Declared before defaults and settings because members are built in this order: the path of
    // the defaults comes from home, and the settings are built over the defaults.
    ScopedHome home;
    // Stands still until a test advances it, so delays of seconds are checked to the millisecond
    // without waiting.
    ManualClock clock;
    DefaultsStore defaults;
    AppSettings settings;
    FakePasteboard pasteboard;
    FakeStatusItem tray;
    FakeLockTriggers triggers;
    FakeKeySender keys;
    FakeAppActivation apps;
    FakePrompter prompter;
    EventLog log{std::nullopt};
    ScriptedRecognizer recognizer;
    ScriptedSelection selection;
    LanguageModelProvider* languageModel = nullptr; // none: no second look
    Popover popover;
    QStringList sounds;
    std::unique_ptr<Application> application;
};

TEST_F(ScreenTextCaptureTest, CapturedTextLandsInTheHistoryWithTheCompleteSound)
{
    recognizer.text = {u"first line"_s, u"second line"_s};
    runCapture();
    ASSERT_FALSE(application->store().items().isEmpty());
    // The two recognized lines become one entry, joined by a line break, not two entries.
    EXPECT_EQ(application->store().items().first().text, u"first line\nsecond line"_s);
    EXPECT_EQ(sounds, QStringList{"complete"});
    EXPECT_FALSE(capture().isReading());
    EXPECT_EQ(tray.title(), QString());
    // No AI here: no second look is offered.
    EXPECT_FALSE(application->pipeline()->pasteHUD().isVisible());
}

TEST_F(ScreenTextCaptureTest, ACancelledSelectionLeavesEverythingAsItWas)
{
    selection.cancel = true;
    runCapture();
    EXPECT_TRUE(application->store().items().isEmpty());
    // Not even the error sound: a cancelled selection is told apart from a reading that failed.
    EXPECT_TRUE(sounds.isEmpty());
    EXPECT_FALSE(capture().isReading());
    EXPECT_FALSE(application->pipeline()->pasteHUD().isVisible());
    EXPECT_EQ(tray.title(), QString());
}

TEST_F(ScreenTextCaptureTest, AFailedReadingIsLoggedWithTheErrorSound)
{
    // The recognizer does not throw here, it finds no lines. A reading without text counts as
    // failed, with the error sound and a log line, and nothing reaches the history.
    recognizer.text = {};
    runCapture();
    EXPECT_TRUE(application->store().items().isEmpty());
    EXPECT_EQ(sounds, QStringList{"dialog-error"});
    ASSERT_FALSE(log.recent(1).isEmpty());
    EXPECT_TRUE(log.recent(1).last().endsWith(u"reading text from the screen failed"_s));
}

TEST_F(ScreenTextCaptureTest, SlowReadingShowsInTheTrayAfterThreeSeconds)
{
    recognizer.text = {u"slow"_s};
    // Keeps the reading from ending until the gate is released, so the states in between can be
    // looked at.
    recognizer.hold = true;
    bool ended = false;
    QObject context;
    QObject::connect(&capture(), &ScreenTextCapture::captureEnded, &context, [&] { ended = true; });
    capture().captureScreenText();
    // The clock may move only once the reading has begun; time advanced before that would not
    // count towards the three seconds.
    ASSERT_TRUE(waitUntil([&] { return capture().isReading(); }));
    EXPECT_EQ(tray.title(), u" Reading…"_s);
    // 2999 ms are not yet slow; the one more below makes 3000 and changes both the flag and the
    // tray title.
    clock.advance(std::chrono::milliseconds(2999));
    EXPECT_FALSE(capture().isReadingSlow());
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(capture().isReadingSlow());
    EXPECT_EQ(tray.title(), u" Still reading…"_s);
    recognizer.gate.release();
    ASSERT_TRUE(waitUntil([&] { return ended; }));
    EXPECT_FALSE(capture().isReading());
    EXPECT_FALSE(capture().isReadingSlow());
    EXPECT_EQ(tray.title(), QString());
}

// With a language model the notice offers what SecondLook::offer allows: explaining while the
// action is on, translating while the model answers.
class ScreenTextCaptureWithModelTest : public ScreenTextCaptureTest {
protected:
    ScreenTextCaptureWithModelTest() { languageModel = &model; }
    // Destroyed before the base fixture's members, so the application must already be gone by
    // then; the reset in TearDown() sees to that.
    FakeLanguageModel model;
};

TEST_F(ScreenTextCaptureWithModelTest, TheSecondLookOffersWhatIsPossible)
{
    PasteHUD& hud = application->pipeline()->pasteHUD();
    ASSERT_TRUE(application->ai().isAvailable());
    const struct {
        const char* what;
        std::function<void()> change;
        QString first;
        QString second;
    } cases[] = {
        {"the model answers", [] {}, u"Explain"_s, u"Translate"_s},
        {"explaining is off", [&] { AIActions::setAction(settings, AIAction::explain, false); }, u"Translate"_s,
         QString()},
        {"the model stopped answering",
         [&] {
             model.reason = u"The local AI model isn't answering."_s;
             // The service keeps its last answer about the model for cacheSeconds; one second more
             // makes it ask again and see the new reason.
             clock.advanceSeconds(AIService::cacheSeconds + 1);
         },
         QString(), QString()},
    };
    // The changes add up from case to case. In the second, explaining is off and Translate moves
    // up to the first action; in the third, explaining is still off and the model is gone too, so
    // nothing is left to offer and the notice does not show.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A notice left from the case before would otherwise pass for a new one.
        hud.hide();
        c.change();
        capture().offerSecondLook(u"one\ntwo\nthree"_s);
        EXPECT_EQ(hud.isVisible(), !c.first.isEmpty());
        if (!hud.isVisible())
            continue;
        EXPECT_EQ(hud.headline(), u"Copied 3 lines from the screen"_s);
        EXPECT_EQ(hud.actionTitle(), c.first);
        EXPECT_EQ(hud.secondActionTitle(), c.second);
    }

    // Choosing opens the popover once and hands the text to the window, which asks the model at
    // once; with the popover open it stays.
    model.reason.reset();
    clock.advanceSeconds(AIService::cacheSeconds + 1);
    // The cases above left explaining off; on again, it is the first action, which actionTapped()
    // chooses below.
    AIActions::setAction(settings, AIAction::explain, true);
    capture().offerSecondLook(u"word"_s);
    EXPECT_EQ(hud.headline(), u"Copied text from the screen"_s);
    // The count so far, as the checks below look only at how many requests each choice adds.
    const qsizetype asked = model.requests.size();
    hud.actionTapped();
    ASSERT_EQ(model.requests.size(), asked + 1);
    EXPECT_EQ(model.requests.last().second, u"word"_s);
    EXPECT_FALSE(model.requests.last().first.startsWith(u"Translate"_s)); // explained
    EXPECT_EQ(popover.opens, 1);
    // The popover is still shown from the choice before, so opens stays at 1 while the request for
    // the translation is sent all the same.
    capture().openSecondLook(SecondLook::Kind::translate, u"word"_s);
    EXPECT_EQ(popover.opens, 1);
    ASSERT_EQ(model.requests.size(), asked + 2);
    EXPECT_TRUE(model.requests.last().first.startsWith(u"Translate the text below into "_s));
}

TEST_F(ScreenTextCaptureWithModelTest, TheOfferCountsTheLinesThatHoldText)
{
    // Lines end at any line break, and empty lines do not count.
    PasteHUD& hud = application->pipeline()->pasteHUD();
    ASSERT_TRUE(application->ai().isAvailable());
    const struct {
        QString text;
        QString headline;
    } cases[] = {
        {u"a\n\nb"_s, u"Copied 2 lines from the screen"_s},
        {u"one\rtwo"_s, u"Copied 2 lines from the screen"_s},
        {u"first\r\nsecond\u2029third"_s, u"Copied 3 lines from the screen"_s},
        {u"one line\n\n"_s, u"Copied text from the screen"_s},
    };
    // For example "a\n\nb" gives a, an empty line and b, of which two count. With one line holding
    // text, as in "one line\n\n", the headline names no number.
    for (const auto& c : cases) {
        hud.hide();
        capture().offerSecondLook(c.text);
        ASSERT_TRUE(hud.isVisible());
        EXPECT_EQ(hud.headline(), c.headline) << c.text.toStdString();
    }
}

TEST_F(ScreenTextCaptureTest, FromTheWindowThePopoverClosesFirst)
{
    recognizer.text = {u"later"_s};
    // Set by hand, as if the user had opened the popover; nothing has called show(), so only the
    // closing is counted.
    popover.shown = true;
    capture().captureScreenTextFromWindow();
    EXPECT_EQ(popover.closes, 1);
    EXPECT_EQ(selection.selections, 0);
    // The selection waits 250 ms after the closing: at 249 none has started, and the next
    // millisecond starts it.
    clock.advance(std::chrono::milliseconds(249));
    EXPECT_EQ(selection.selections, 0);
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(selection.selections, 1);
}

TEST_F(ScreenTextCaptureTest, TheTrayRowStartsACapture)
{
    recognizer.text = {u"from the menu"_s};
    bool ended = false;
    QObject context;
    QObject::connect(&capture(), &ScreenTextCapture::captureEnded, &context, [&] { ended = true; });
    StatusItem::Row row;
    row.id = u"screenText"_s;
    // The row carries nothing but its id, so the id alone decides what is started.
    application->tray().chooseRow(row);
    ASSERT_TRUE(waitUntil([&] { return ended; }));
    EXPECT_EQ(selection.selections, 1);
}

TEST_F(ScreenTextCaptureTest, TheLockTriggerEmptiesThePictureCaches)
{
    PictureSimilarity& similarity = application->pictureSimilarity();
    // One entry in each cache, put in directly, so that finding both empty after the trigger means
    // something.
    similarity.prints.insert(u"hash"_s, {0.5f});
    similarity.failed.insert(u"other"_s, QDateTime::currentDateTimeUtc());
    triggers.fire();
    EXPECT_TRUE(similarity.prints.isEmpty());
    EXPECT_TRUE(similarity.failed.isEmpty());
}

TEST_F(ScreenTextCaptureTest, SafePasteCoversPicturesWithTheApplicationsRecognizer)
{
    const std::shared_ptr<const PictureRedactor> redactor = application->pictureRedactor();
    ASSERT_NE(redactor, nullptr);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    selection.shot.save(&buffer, "PNG");
    // It reads with the platform's recognizer: what that one sees decides the outcome.
    recognizer.text = {u"Nothing private here"_s};
    EXPECT_EQ(SafePasteImage::prepare(png, redactor).result(), MaskedImage::nothingToMask());
    // A picture that could not be read must come out as failed and not as one with nothing to
    // mask, which would let it pass as if it had been checked.
    recognizer.fail = true;
    EXPECT_EQ(SafePasteImage::prepare(png, redactor).result().outcome, MaskedImage::Outcome::failed);
}

} // namespace
