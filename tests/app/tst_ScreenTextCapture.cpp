// Reading text off the screen through the application: the tray's reading state, the history,
// the sounds, the event log and the second-look offer, with the selection and the recognition
// replaced by fakes.
#include "app/Application.h"
#include "app/ScreenTextCapture.h"
#include "app/TrayController.h"
#include "common/TestEnv.h"
#include "fakes/FakeAppActivation.h"
#include "fakes/FakeKeySender.h"
#include "fakes/FakePasteboard.h"
#include "fakes/FakePrompter.h"
#include "fakes/FakeStatusItem.h"
#include "pasting/PasteHUD.h"
#include "pasting/PastePipeline.h"
#include "pictures/PictureSimilarity.h"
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
    QList<TextObservation> recognize(const QByteArray&, bool) override
    {
        if (hold)
            gate.acquire();
        if (fail)
            throw Error(u"broken"_s);
        QList<TextObservation> lines;
        for (const QString& line : text)
            lines << TextObservation{{line}, QRectF(0, 0, 1, 0.1), {}};
        return lines;
    }
    QStringList text;
    bool fail = false;
    bool hold = false;
    QSemaphore gate;
};

class ScreenTextCaptureTest : public ::testing::Test {
protected:
    ScreenTextCaptureTest() : defaults(home.configHome() + u"/Larkspan/Larkspan.ini"_s), settings(defaults, {})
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
        platform.selectScreenRegion = [this] {
            ++selections;
            QPromise<QImage> promise;
            promise.start();
            promise.addResult(cancelSelection ? QImage() : shot);
            promise.finish();
            return promise.future();
        };
        settings.setHasSeenWelcome(true);
        application = std::make_unique<Application>(platform);
        application->popover().setWindow(&popover);
        application->start();
        capture().playSound = [this](const QString& id) { sounds << id; };
        shot = QImage(40, 20, QImage::Format_RGB32);
        shot.fill(Qt::white);
    }

    ScreenTextCapture& capture() { return *application->screenTextCapture(); }

    void runCapture()
    {
        bool ended = false;
        QObject context;
        QObject::connect(&capture(), &ScreenTextCapture::captureEnded, &context, [&] { ended = true; });
        capture().captureScreenText();
        ASSERT_TRUE(waitUntil([&] { return ended; }));
    }

    ScopedHome home;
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
    Popover popover;
    QImage shot;
    bool cancelSelection = false;
    int selections = 0;
    QStringList sounds;
    std::unique_ptr<Application> application;
};

TEST_F(ScreenTextCaptureTest, CapturedTextLandsInTheHistoryWithTheCompleteSound)
{
    recognizer.text = {u"first line"_s, u"second line"_s};
    runCapture();
    ASSERT_FALSE(application->store().items().isEmpty());
    EXPECT_EQ(application->store().items().first().text, u"first line\nsecond line"_s);
    EXPECT_EQ(sounds, QStringList{"complete"});
    EXPECT_FALSE(capture().isReading());
    EXPECT_EQ(tray.title(), QString());
    // No AI here: no second look is offered.
    EXPECT_FALSE(application->pipeline()->pasteHUD().isVisible());
}

TEST_F(ScreenTextCaptureTest, ACancelledSelectionLeavesEverythingAsItWas)
{
    cancelSelection = true;
    runCapture();
    EXPECT_TRUE(application->store().items().isEmpty());
    EXPECT_TRUE(sounds.isEmpty());
    EXPECT_FALSE(capture().isReading());
    EXPECT_FALSE(application->pipeline()->pasteHUD().isVisible());
    EXPECT_EQ(tray.title(), QString());
}

TEST_F(ScreenTextCaptureTest, AFailedReadingIsLoggedWithTheErrorSound)
{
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
    recognizer.hold = true;
    bool ended = false;
    QObject context;
    QObject::connect(&capture(), &ScreenTextCapture::captureEnded, &context, [&] { ended = true; });
    capture().captureScreenText();
    ASSERT_TRUE(waitUntil([&] { return capture().isReading(); }));
    EXPECT_EQ(tray.title(), u" Reading…"_s);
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

TEST_F(ScreenTextCaptureTest, TheSecondLookOffersWhatIsPossible)
{
    PasteHUD& hud = application->pipeline()->pasteHUD();
    QList<std::pair<ScreenTextCapture::SecondLookKind, QString>> published;
    capture().publishSecondLook = [&](ScreenTextCapture::SecondLookKind kind, const QString& text) {
        published.append({kind, text});
    };
    const struct {
        bool explain;
        bool translate;
        QString first;
        QString second;
    } cases[] = {
        {true, true, u"Explain"_s, u"Translate"_s},
        {true, false, u"Explain"_s, QString()},
        {false, true, u"Translate"_s, QString()},
        {false, false, QString(), QString()},
    };
    for (const auto& c : cases) {
        hud.hide();
        capture().canExplain = [&] { return c.explain; };
        capture().canTranslate = [&] { return c.translate; };
        capture().offerSecondLook(u"one\ntwo\nthree"_s);
        EXPECT_EQ(hud.isVisible(), !c.first.isEmpty());
        if (!hud.isVisible())
            continue;
        EXPECT_EQ(hud.headline(), u"Copied 3 lines from the screen"_s);
        EXPECT_EQ(hud.actionTitle(), c.first);
        EXPECT_EQ(hud.secondActionTitle(), c.second);
    }

    // Choosing opens the popover once and hands the text over; with the popover open it stays.
    capture().canExplain = [] { return true; };
    capture().canTranslate = [] { return true; };
    capture().offerSecondLook(u"word"_s);
    EXPECT_EQ(hud.headline(), u"Copied text from the screen"_s);
    hud.actionTapped();
    ASSERT_EQ(published.size(), 1);
    EXPECT_EQ(published[0].first, ScreenTextCapture::SecondLookKind::explain);
    EXPECT_EQ(published[0].second, u"word"_s);
    EXPECT_EQ(popover.opens, 1);
    capture().openSecondLook(ScreenTextCapture::SecondLookKind::translate, u"word"_s);
    EXPECT_EQ(popover.opens, 1);
    EXPECT_EQ(published.size(), 2);
}

TEST_F(ScreenTextCaptureTest, TheOfferCountsTheLinesThatHoldText)
{
    // Lines end at any line break, and empty lines do not count.
    PasteHUD& hud = application->pipeline()->pasteHUD();
    capture().canExplain = [] { return true; };
    capture().canTranslate = [] { return false; };
    const struct {
        QString text;
        QString headline;
    } cases[] = {
        {u"a\n\nb"_s, u"Copied 2 lines from the screen"_s},
        {u"one\rtwo"_s, u"Copied 2 lines from the screen"_s},
        {u"first\r\nsecond\u2029third"_s, u"Copied 3 lines from the screen"_s},
        {u"one line\n\n"_s, u"Copied text from the screen"_s},
    };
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
    popover.shown = true;
    capture().captureScreenTextFromWindow();
    EXPECT_EQ(popover.closes, 1);
    EXPECT_EQ(selections, 0);
    clock.advance(std::chrono::milliseconds(249));
    EXPECT_EQ(selections, 0);
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(selections, 1);
}

TEST_F(ScreenTextCaptureTest, TheTrayRowStartsACapture)
{
    recognizer.text = {u"from the menu"_s};
    bool ended = false;
    QObject context;
    QObject::connect(&capture(), &ScreenTextCapture::captureEnded, &context, [&] { ended = true; });
    StatusItem::Row row;
    row.id = u"screenText"_s;
    application->tray().chooseRow(row);
    ASSERT_TRUE(waitUntil([&] { return ended; }));
    EXPECT_EQ(selections, 1);
}

TEST_F(ScreenTextCaptureTest, TheLockTriggerEmptiesThePictureCaches)
{
    PictureSimilarity& similarity = application->pictureSimilarity();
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
    shot.save(&buffer, "PNG");
    // It reads with the platform's recognizer: what that one sees decides the outcome.
    recognizer.text = {u"Nothing private here"_s};
    EXPECT_EQ(SafePasteImage::prepare(png, redactor).result(), MaskedImage::nothingToMask());
    recognizer.fail = true;
    EXPECT_EQ(SafePasteImage::prepare(png, redactor).result().outcome, MaskedImage::Outcome::failed);
}

} // namespace
