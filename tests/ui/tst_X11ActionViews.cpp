// The popover on the test display with the quick actions of the selected row, the ask row, the
// model at work, the result card and the error line, grabbed to PNGs in the build folder
// (actions-*.png; "@2x" in the name for the run at twice the scale) for a look, with the structure
// checked.
#include "IconCheck.h"
#include "ai/AIService.h"
#include "ai/SecondLook.h"
#include "connector/ProposalQueue.h"
#include "fakes/FakeAppActivation.h"
#include "fakes/FakeLanguageModel.h"
#include "fakes/FakeStatusItem.h"
#include "pasting/PasteContext.h"
#include "pasting/PasteStack.h"
#include "pasting/SafePasteEvents.h"
#include "pictures/ImageTools.h"
#include "platform/AppActivation.h"
#include "privacy/LockManager.h"
#include "store/StoreFixture.h"
#include "ui/PopoverHost.h"
#include "ui/WindowManager.h"
#include "window/ActionRunner.h"
#include "window/ContentLeaves.h"
#include "window/ContentView.h"
#include "window/PopoverController.h"
#include "window/RowClock.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>

#include <algorithm>

namespace larkspan::test {
namespace {

// Whether an item of that name shows, looked for along the visual tree (the list's rows are not
// the window's children as objects; rows repeat their items: any of them counts).
bool showsBelow(const QQuickItem* item, const QString& name)
{
    if (!item->isVisible())
        return false;
    if (item->objectName() == name)
        return true;
    const QList<QQuickItem*> children = item->childItems();
    return std::any_of(children.begin(), children.end(),
                       [&](const QQuickItem* child) { return showsBelow(child, name); });
}

bool actionViewShows(QQuickWindow* window, const char* name)
{
    return showsBelow(window->contentItem(), QString::fromLatin1(name));
}

QString shotName(const QString& name)
{
    const qreal ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
    return QStringLiteral(LARKSPAN_BINARY_DIR "/actions-") + name
           + (ratio > 1.0 ? QStringLiteral("@%1x").arg(ratio) : QString()) + QStringLiteral(".png");
}

QByteArray receipt()
{
    QImage image(320, 200, QImage::Format_RGB32);
    image.fill(QColor(250, 246, 232));
    QPainter painter(&image);
    painter.setPen(Qt::black);
    painter.drawText(QRect(16, 16, 288, 168), Qt::AlignLeft, QStringLiteral("RECEIPT\nCoffee 3.20\nTotal 3.20"));
    painter.end();
    return ImageTools::encodePNG(image);
}

class ActionViewsTest : public StoreTest {
protected:
    ActionViewsTest()
        : ai(&model, clock), lock(settings, clock, nullptr), rowClock(clock), controller(lock, &apps, tray, clock)
    {
        settings.setHasSeenWelcome(true);
        settings.setMeaningSearch(false);
        tray.setVisible(true);
        model.reason.reset();
    }

    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs the X11 display";
    }

    ~ActionViewsTest() override
    {
        host.reset();
        leaves.reset();
        view.reset();
    }

    void open()
    {
        makeStore();
        insertText(QStringLiteral("Tomorrow at 3pm: 350 Fifth Avenue, New York, NY 10118, call +1 212-736-3100"),
                   4 * 3600);
        insertText(QStringLiteral("Parcel 1Z999AA10123456784 arrives Friday"), 3 * 3600);
        insertText(QStringLiteral("#ff8800"), 1800);
        writeFile(imagePath(QStringLiteral("r3c1.png")), receipt());
        ClipItem picture = textEntry(QStringLiteral("Image"), clock.now().addSecs(-60));
        picture.imageHash = QStringLiteral("r3c1");
        picture.imageText = QStringLiteral("RECEIPT Coffee 3.20 Total 3.20");
        store->insert(picture);
        front.update(RunningApp{7, 9, QStringLiteral("org.gnome.texteditor"), QStringLiteral("Text Editor")});

        ContentView::Services services(*store, settings, pasteStack, lock);
        services.clock = &clock;
        services.rowClock = &rowClock;
        services.proposals = &proposals;
        services.safePasteEvents = &safePaste;
        services.context = &front;
        services.ai = &ai;
        services.secondLook = &look;
        view = std::make_unique<ContentView>(
            services, [](const ClipItem&) { return std::optional<bool>(false); }, [](const ClipItem&) {});
        view->findSimilar = [](const ClipItem&) {};
        ContentLeaves::Services leafServices;
        leafServices.savePanel = [](const QString&, const QString&) { return std::optional<QString>(); };
        leafServices.canSendKeys = [] { return true; };
        leafServices.canCaptureScreen = [] { return false; };
        leaves = std::make_unique<ContentLeaves>(*view, std::move(leafServices));
        PopoverHost::Anchors anchors;
        anchors.trayIcon = [] { return QRect(700, 0, 24, 24); };
        anchors.pointer = [] { return QPoint(400, 300); };
        host = std::make_unique<PopoverHost>(windows, controller,
                                             QVariantMap{{QStringLiteral("content"), QVariant::fromValue(view.get())},
                                                         {QStringLiteral("leaves"), QVariant::fromValue(leaves.get())}},
                                             anchors);
        controller.setWindow(host.get());
        windows.setStore(store.get());
        controller.toggle(false);
        ASSERT_NE(host->window(), nullptr) << "Popover.qml did not build";
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host->window()));
    }

    QQuickWindow* window() const { return host->window(); }

    void shoot(const QString& name)
    {
        QTest::qWait(300);
        const QImage shot = window()->grabWindow();
        ASSERT_FALSE(shot.isNull());
        EXPECT_TRUE(shot.save(shotName(name)));
        expectEveryIconDrawn();
    }

    FakeLanguageModel model;
    AIService ai;
    SecondLook look;
    PasteContext front;
    LockManager lock;
    PasteStack pasteStack;
    ProposalQueue proposals;
    SafePasteEvents safePaste;
    RowClock rowClock;
    FakeAppActivation apps;
    FakeStatusItem tray;
    PopoverController controller;
    WindowManager windows;
    std::unique_ptr<ContentView> view;
    std::unique_ptr<ContentLeaves> leaves;
    std::unique_ptr<PopoverHost> host;
};

TEST_F(ActionViewsTest, QuickActionsAskingWorkingResultAndError)
{
    open();
    QQuickWindow* popover = window();
    ActionRunner& runner = view->actionRunner();

    // The selected picture row shows its quick actions.
    ASSERT_TRUE(view->selectedItem());
    EXPECT_EQ(view->selectedItem()->imageHash, QStringLiteral("r3c1"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return actionViewShows(popover, "quickActions"); }));
    EXPECT_EQ(leaves->selectedQuickActions()->entries().size(), 6);
    shoot(QStringLiteral("quick"));

    // A question offers the ask row; asking shows the model at work.
    view->setQuery(QStringLiteral("when does the parcel arrive?"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return actionViewShows(popover, "askRow"); }));
    shoot(QStringLiteral("ask"));
    runner.ask();
    EXPECT_TRUE(QTest::qWaitFor([&] { return model.requests.size() == 1; }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return actionViewShows(popover, "workingRow"); }));
    shoot(QStringLiteral("loading"));

    // The answer in the card, drawn as plain text, cut at ten lines.
    QString answer = QStringLiteral("<b>Friday</b>, says entry 1 (<img src=http://example.invalid/x.png>).\n");
    for (int line = 2; line <= 14; ++line)
        answer += QStringLiteral("Line %1 of the answer\n").arg(line);
    model.answer(0, answer.trimmed());
    EXPECT_TRUE(QTest::qWaitFor([&] { return actionViewShows(popover, "resultCard"); }));
    EXPECT_FALSE(actionViewShows(popover, "workingRow"));
    EXPECT_FALSE(actionViewShows(popover, "pasteResult"));
    EXPECT_TRUE(actionViewShows(popover, "copyResult"));
    shoot(QStringLiteral("result"));

    // A pasteable result offers Paste and Copy.
    view->setQuery(QString());
    view->setResult(ActionResult{QStringLiteral("QR code"), QStringLiteral("https://example.org\nWIFI:S:home;;"), true,
                                 std::nullopt});
    EXPECT_TRUE(QTest::qWaitFor([&] { return actionViewShows(popover, "pasteResult"); }));
    shoot(QStringLiteral("result-pasteable"));

    // A failure in the error line; the card has gone.
    runner.perform([](ClipboardActions&) {
        return QtFuture::makeReadyFuture(
            std::optional<ActionOutcome>(ActionOutcome::failed(QStringLiteral("No QR code found in that picture."))));
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return actionViewShows(popover, "errorLine"); }));
    EXPECT_FALSE(actionViewShows(popover, "resultCard"));
    shoot(QStringLiteral("error"));
}

// The quick actions of texts, each with its symbol: a colour's other forms, a parcel to track, and
// the date, address and telephone number in a text, typing out and a QR code; and the row's menu,
// which lists them too.
TEST_F(ActionViewsTest, QuickActionsOfTextsAndTheRowMenu)
{
    open();
    QQuickWindow* popover = window();
    const struct {
        int row;
        const char* shot;
        const char* symbol;
    } rows[] = {
        {1, "quick-colour", "paintpalette"}, {2, "quick-parcel", "shippingbox"}, {3, "quick-findings", "phone"}};
    int at = 0;
    for (const auto& r : rows) {
        view->moveSelection(r.row - at);
        at = r.row;
        ASSERT_EQ(view->selectedRow(), r.row);
        EXPECT_TRUE(QTest::qWaitFor([&] { return actionViewShows(popover, "quickActions"); }));
        QStringList symbols;
        for (const QVariant& entry : leaves->selectedQuickActions()->entries())
            symbols << entry.toMap().value(QStringLiteral("symbol")).toString();
        EXPECT_TRUE(symbols.contains(QString::fromLatin1(r.symbol))) << symbols.join(u',').toStdString();
        EXPECT_TRUE(symbols.contains(QStringLiteral("keyboard"))) << symbols.join(u',').toStdString();
        shoot(QString::fromLatin1(r.shot));
    }
    // The selected row's menu from the keyboard.
    QTest::keyClick(popover, Qt::Key_F10, Qt::ShiftModifier);
    QTest::qWait(300);
    shoot(QStringLiteral("row-menu"));
    QTest::keyClick(popover, Qt::Key_Escape);
}

// The same at twice the scale, by this program run again with QT_SCALE_FACTOR=2.
TEST(ActionViewsScale, DrawsAtTwiceTheScale)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs the X11 display";
    if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR"))
        GTEST_SKIP() << "this is the run at another scale";
    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    run.setProcessEnvironment(environment);
    run.setProcessChannelMode(QProcess::ForwardedChannels);
    run.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=ActionViewsTest.*")});
    ASSERT_TRUE(run.waitForFinished(120000));
    EXPECT_EQ(run.exitCode(), 0);
    EXPECT_TRUE(QFile::exists(QStringLiteral(LARKSPAN_BINARY_DIR "/actions-result@2x.png")));
}

} // namespace
} // namespace larkspan::test
