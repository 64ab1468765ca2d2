// The popover on the test display with the quick actions of the selected row, the ask row, the
// model at work, the result card and the error line, grabbed to PNGs in the build folder
// (actions-*.png; "@2x" in the name for the run at twice the scale) for a look, with the structure
// checked.
#include "PopoverFixture.h"
#include "ai/AIService.h"
#include "ai/SecondLook.h"
#include "fakes/FakeLanguageModel.h"
#include "pictures/ImageTools.h"
#include "platform/AppActivation.h"
#include "window/ActionRunner.h"
#include "window/WarmUp.h"

#include <QImage>
#include <QQmlEngine>
#include <QQmlIncubationController>
#include <QSet>
#include <QTimer>
#include <QPainter>

namespace larkspan::test {
namespace {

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

class ActionViewsTest : public PopoverTest {
protected:
    ActionViewsTest() : ai(&model, clock)
    {
        lookPrefix = QStringLiteral("actions-");
        settleMs = 300;
        settings.setMeaningSearch(false);
        model.reason.reset();
    }

    ~ActionViewsTest() override { closePopover(); }

    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs the X11 display";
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
        picture.setImageHash(QStringLiteral("r3c1"));
        picture.setImageText(QStringLiteral("RECEIPT Coffee 3.20 Total 3.20"));
        store->insert(picture);
        context.update(RunningApp{7, 9, QStringLiteral("org.gnome.texteditor"), QStringLiteral("Text Editor")});

        buildPopover();
        openPopover();
    }

    void adjustServices(WindowServices& services) override
    {
        services.context = &context;
        services.ai = &ai;
        services.secondLook = &look;
    }

    FakeLanguageModel model;
    AIService ai;
    SecondLook look;
};

TEST_F(ActionViewsTest, QuickActionsAskingWorkingResultAndError)
{
    open();
    QQuickWindow* popover = window();
    ActionRunner& runner = *view->actions();

    // The selected picture row shows its quick actions.
    ASSERT_TRUE(view->list()->selectedItem());
    EXPECT_EQ(view->list()->selectedItem()->imageHash(), QStringLiteral("r3c1"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return showsBelow(popover, "quickActions"); }));
    EXPECT_EQ(view->list()->selectedQuickActions()->entries().size(), 6);
    shoot(QStringLiteral("quick"));

    // A question offers the ask row; asking shows the model at work.
    view->query()->setQuery(QStringLiteral("when does the parcel arrive?"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return showsBelow(popover, "askRow"); }));
    shoot(QStringLiteral("ask"));
    runner.ask();
    EXPECT_TRUE(QTest::qWaitFor([&] { return model.requests.size() == 1; }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return showsBelow(popover, "workingRow"); }));
    shoot(QStringLiteral("loading"));

    // The answer in the card, drawn as plain text, cut at ten lines.
    QString answer = QStringLiteral("<b>Friday</b>, says entry 1 (<img src=http://example.invalid/x.png>).\n");
    for (int line = 2; line <= 14; ++line)
        answer += QStringLiteral("Line %1 of the answer\n").arg(line);
    model.answer(0, answer.trimmed());
    EXPECT_TRUE(QTest::qWaitFor([&] { return showsBelow(popover, "resultCard"); }));
    EXPECT_FALSE(showsBelow(popover, "workingRow"));
    EXPECT_FALSE(showsBelow(popover, "pasteResult"));
    EXPECT_TRUE(showsBelow(popover, "copyResult"));
    shoot(QStringLiteral("result"));

    // A pasteable result offers Paste and Copy.
    view->query()->setQuery(QString());
    view->actions()->setResult(ActionResult{QStringLiteral("QR code"),
                                            QStringLiteral("https://example.org\nWIFI:S:home;;"), true, std::nullopt});
    EXPECT_TRUE(QTest::qWaitFor([&] { return showsBelow(popover, "pasteResult"); }));
    shoot(QStringLiteral("result-pasteable"));

    // A failure in the error line; the card has gone.
    runner.perform([](ClipboardActions&) {
        return QtFuture::makeReadyFuture(
            std::optional<ActionOutcome>(ActionOutcome::failed(QStringLiteral("No QR code found in that picture."))));
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return showsBelow(popover, "errorLine"); }));
    EXPECT_FALSE(showsBelow(popover, "resultCard"));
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
        view->list()->moveSelection(r.row - at);
        at = r.row;
        ASSERT_EQ(view->list()->selectedRow(), r.row);
        EXPECT_TRUE(QTest::qWaitFor([&] { return showsBelow(popover, "quickActions"); }));
        QStringList symbols;
        for (const QVariant& entry : view->list()->selectedQuickActions()->entries())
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

// What still runs among the window's objects, by their QObject tree and their item tree: timers
// that are active, and animations, Timers and busy indicators whose `running` is true.
QStringList stillRunning(QQuickWindow* window)
{
    QSet<QObject*> seen;
    QList<QObject*> todo{window, window->contentItem()};
    QStringList out;
    while (!todo.isEmpty()) {
        QObject* object = todo.takeLast();
        if (!object || seen.contains(object))
            continue;
        seen.insert(object);
        const QMetaObject* meta = object->metaObject();
        QString name = QString::fromLatin1(meta->className());
        // Where it is: the nearest names above it.
        for (QObject* above = object->parent(); above; above = above->parent()) {
            if (!above->objectName().isEmpty()) {
                name += QStringLiteral(" in ") + above->objectName();
                break;
            }
        }
        if (const auto* timer = qobject_cast<const QTimer*>(object); timer && timer->isActive())
            out << name;
        if (const int running = meta->indexOfProperty("running");
            running >= 0 && meta->property(running).read(object).toBool())
            out << name;
        todo.append(object->children());
        if (auto* item = qobject_cast<QQuickItem*>(object)) {
            for (QQuickItem* child : item->childItems())
                todo.append(child);
        }
    }
    return out;
}

// Closing the window while the model works leaves nothing of it running: no busy indicator, no
// animation or timer of its items, no clock of the rows and no warm-up waiting for its turn.
TEST_F(ActionViewsTest, ClosingTheWindowLeavesNothingRunning)
{
    open();
    QQuickWindow* popover = window();
    view->query()->setQuery(QStringLiteral("when does the parcel arrive?"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return showsBelow(popover, "askRow"); }));
    view->actions()->ask();
    ASSERT_TRUE(QTest::qWaitFor([&] { return showsBelow(popover, "workingRow"); }));
    EXPECT_FALSE(stillRunning(popover).isEmpty()); // the working row's indicator turns
    EXPECT_TRUE(rowClock.isTicking());

    controller.close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !popover->isVisible(); }));
    QTest::qWait(200); // what ends by itself (a fade) has ended
    EXPECT_EQ(stillRunning(popover), QStringList());
    ASSERT_NE(qmlEngine(popover), nullptr);
    EXPECT_EQ(qmlEngine(popover)->incubationController()->incubatingObjectCount(), 0); // no delegate being made
    EXPECT_FALSE(rowClock.isTicking());
    EXPECT_FALSE(view->warmUp().isPending());

    // Opened again, the indicator turns again.
    controller.toggle(false);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popover));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !stillRunning(popover).isEmpty(); }));
    EXPECT_TRUE(rowClock.isTicking());
}

// The same at twice the scale, by this program run again with QT_SCALE_FACTOR=2.
TEST(ActionViewsScale, DrawsAtTwiceTheScale)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs the X11 display";
    drawAgainAtTwiceTheScale(QStringLiteral("ActionViewsTest.*"), QStringLiteral("actions-result@2x.png"));
}

} // namespace
} // namespace larkspan::test
