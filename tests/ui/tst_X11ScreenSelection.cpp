// The screen-text selection on the test display: it pictures the screen with a window showing
// known text, the user drags a rectangle over that text, and the pixels come back readable; Escape
// cancels. The overlay is saved as PNGs (screen-selection-*.png in the build folder) for a look.
#include "pictures/TextRecognition.h"
#include "reader/DirectReading.h"
#include "ui/ScreenSelection.h"
#include "ui/WindowManager.h"

#include "common/TestEnv.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace larkspan::test {
namespace {

// Turns the picture into PNG bytes in memory, because recognition takes encoded bytes, and joins
// what was recognised into one string. The recognizer is static, so it is built at the first call
// and reused by later ones.
QString readText(const QImage& image)
{
    static DirectReading::Recognizer recognizer;
    QByteArray png;
    QBuffer buffer(&png);
    // The buffer writes into png, and takes data only once it is open for writing.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return TextRecognition::joined(
        TextRecognition::observations(png, true, 120, WorkPriority::userInitiated, TextRecognition::with(recognizer)));
}

// Waits for the first overlay window to be exposed and gives null if that does not happen in time,
// so callers assert on it before use. The list is tested for emptiness first, as first() needs an
// element.
QQuickWindow* overlayOf(ScreenSelection& selection)
{
    if (!waitUntil([&] { return !selection.windows().isEmpty() && selection.windows().first()->isExposed(); }))
        return nullptr;
    return selection.windows().first();
}

TEST(ScreenSelectionX11, ADraggedRectangleGivesTheTextUnderIt)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs the X11 display";
    QLabel known(QStringLiteral("Invoice LARKSPAN 4096"));
    known.setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(36);
    known.setFont(font);
    known.setStyleSheet(QStringLiteral("background: white; color: black; padding: 16px;"));
    known.setGeometry(40, 60, 520, 100); // inside the screen also at twice the scale
    known.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&known));
    QTest::qWait(300); // painted on the server before the screen is pictured

    WindowManager windows;
    ScreenSelection selection(windows);
    QFuture<QImage> future = selection.select();
    QQuickWindow* overlay = overlayOf(selection);
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(overlay->flags() & Qt::FramelessWindowHint);
    EXPECT_EQ(overlay->geometry(), overlay->screen()->geometry());
    QTest::qWait(200);
    overlay->grabWindow().save(QStringLiteral(LARKSPAN_BINARY_DIR "/screen-selection-start.png"));

    // The label's geometry is in screen coordinates and the mouse events are in the overlay's own,
    // hence the subtraction. With the overlay at (0, 0) and the label where it was put, from is
    // (34, 54); bottomRight() of a QRect is one short of x + width, here (559, 159), so to is
    // (565, 165): a drag of 531 by 111.
    const QPoint from = known.geometry().topLeft() - overlay->position() + QPoint(-6, -6);
    const QPoint to = known.geometry().bottomRight() - overlay->position() + QPoint(6, 6);
    QTest::mousePress(overlay, Qt::LeftButton, {}, from);
    // Moves in quarters, 133, 266, 398 and 531 across for that drag, so the width passes 300 from
    // the third step on.
    for (int step = 1; step <= 4; ++step)
        QTest::mouseMove(overlay, from + (to - from) * step / 4);
    ASSERT_TRUE(waitUntil([&] { return selection.selection().width() > 300; }));
    EXPECT_FALSE(selection.sizeText().isEmpty());
    QTest::qWait(100);
    overlay->grabWindow().save(QStringLiteral(LARKSPAN_BINARY_DIR "/screen-selection-drag.png"));
    // Read before the release, since the overlay closes once the selection ends.
    const qreal ratio = overlay->devicePixelRatio();
    QTest::mouseRelease(overlay, Qt::LeftButton, {}, to);

    ASSERT_TRUE(waitUntil([&] { return future.isFinished(); }));
    const QImage picked = future.result();
    ASSERT_FALSE(picked.isNull());
    // The picture is in device pixels: 531 across at a ratio of 2 gives about 1062, with 2 pixels
    // allowed for rounding.
    EXPECT_NEAR(picked.width(), (to.x() - from.x()) * ratio, 2);
    EXPECT_NEAR(picked.height(), (to.y() - from.y()) * ratio, 2);
    EXPECT_TRUE(waitUntil([&] { return selection.windows().isEmpty(); }));
    picked.save(QStringLiteral(LARKSPAN_BINARY_DIR "/screen-selection-picked.png"));
    EXPECT_TRUE(readText(picked).contains(QStringLiteral("LARKSPAN 4096"))) << readText(picked).toStdString();
}

TEST(ScreenSelectionX11, EscapeCancelsAndAClickIsNoSelection)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs the X11 display";
    WindowManager windows;
    ScreenSelection selection(windows);
    QFuture<QImage> future = selection.select();
    QQuickWindow* overlay = overlayOf(selection);
    ASSERT_NE(overlay, nullptr);
    // A second request while open is the same selection: no new window, the same outcome.
    const qsizetype open = selection.windows().size();
    QFuture<QImage> again = selection.select();
    EXPECT_EQ(selection.windows().size(), open);
    // A press and release on one spot spans no area: it neither finishes the selection nor cancels
    // it.
    QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(50, 50));
    QTest::qWait(100);
    EXPECT_FALSE(future.isFinished());
    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == overlay; }));
    QTest::keyClick(overlay, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return future.isFinished(); }));
    // Cancelling still delivers a result, a null picture, so isNull() is what tells it from a real
    // selection.
    EXPECT_TRUE(future.result().isNull());
    EXPECT_TRUE(again.isFinished());
    EXPECT_TRUE(waitUntil([&] { return selection.windows().isEmpty(); }));
}

} // namespace
} // namespace larkspan::test
