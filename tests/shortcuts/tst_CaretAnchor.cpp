/*
 * Checks how a caret box reported in device pixels becomes a place on a screen, and how a request
 * for it ends in one answer. The geometry is a plain table. The request tests hold back the
 * locator's answer and move a manual clock, so they can put the answer before or after the time
 * limit without waiting.
 */
#include "platform/CaretLocator.h"
#include "shortcuts/CaretAnchor.h"

#include <gtest/gtest.h>

namespace larkspan::test {
namespace {

using Screen = CaretAnchor::Screen;

// The box is in device pixels and the expected rectangle is scaled by its screen. No value means
// that the box can't be used.
struct PlaceCase {
    const char* what;
    QRectF box;
    QList<Screen> screens;
    std::optional<QRectF> expected;
};

const Screen primary{QRectF(0, 0, 1440, 900), 1};

TEST(CaretAnchorTest, GeometryTable)
{
    const Screen above{QRectF(0, -1080, 1920, 1080), 1};
    const Screen hidpi{QRectF(0, 0, 1280, 800), 2};
    // The 1280 points at scale 2 cover 2560 device pixels, so the neighbour starts at x = 2560.
    const Screen rightOfHidpi{QRectF(2560, 0, 1920, 1080), 1};
    // A height must be above 0 and below 400 points after scaling: 798 pixels at scale 2 are 399
    // and pass, 800 are 400 and don't. The left edge belongs to a screen, the right edge (x =
    // 1440) doesn't.
    const PlaceCase cases[] = {
        {"plain caret", QRectF(100, 200, 0, 18), {primary}, QRectF(100, 200, 0, 18)},
        {"zero height", QRectF(100, 200, 0, 0), {primary}, std::nullopt},
        {"400 high", QRectF(100, 200, 50, 400), {primary}, std::nullopt},
        {"399 high", QRectF(100, 200, 50, 399), {primary}, QRectF(100, 200, 50, 399)},
        {"on a screen above the primary", QRectF(300, -500, 0, 20), {primary, above}, QRectF(300, -500, 0, 20)},
        {"off every screen", QRectF(5000, 5000, 0, 18), {primary}, std::nullopt},
        {"numbers no screen has", QRectF(2147483647, -2147483647, 2147483647, 10), {primary, above}, std::nullopt},
        {"no screens", QRectF(100, 200, 0, 18), {}, std::nullopt},
        {"at the left edge", QRectF(0, 0, 0, 18), {primary}, QRectF(0, 0, 0, 18)},
        {"just past the right edge", QRectF(1440, 10, 0, 18), {primary}, std::nullopt},
        {"device pixels halved", QRectF(200, 400, 0, 36), {hidpi}, QRectF(100, 200, 0, 18)},
        {"hidpi height limit in points", QRectF(0, 0, 10, 798), {hidpi}, QRectF(0, 0, 5, 399)},
        {"hidpi 400 points", QRectF(0, 0, 10, 800), {hidpi}, std::nullopt},
        {"second screen keeps its origin", QRectF(2600, 100, 0, 20), {hidpi, rightOfHidpi}, QRectF(2600, 100, 0, 20)},
    };
    for (const PlaceCase& c : cases)
        EXPECT_EQ(CaretAnchor::place(c.box, c.screens), c.expected) << c.what;
}

// Answers when the test says so.
class ManualLocator : public CaretLocator {
public:
    // Keeps the callback without calling it. A test has to make a request before it calls pending.
    void caretBox(std::function<void(std::optional<QRectF>)> done) override { pending = std::move(done); }
    std::function<void(std::optional<QRectF>)> pending;
};

class CaretRequestTest : public ::testing::Test {
protected:
    ManualClock clock;
    ManualLocator locator;
    // Uses the locator and the clock, so it stays declared below them.
    CaretAnchor anchor{&locator, [] { return QList<Screen>{primary}; }, clock};
    int answers = 0;
    std::optional<QRectF> last;

    void request()
    {
        anchor.request([this](std::optional<QRectF> rect) {
            ++answers;
            last = rect;
        });
    }
};

TEST_F(CaretRequestTest, AQuickAnswerIsPlaced)
{
    request();
    locator.pending(QRectF(10, 20, 0, 16));
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(last, QRectF(10, 20, 0, 16));
    // The time limit passes after the answer and must not bring a second one.
    clock.advance(CaretAnchor::kTimeLimit * 2);
    EXPECT_EQ(answers, 1);
}

TEST_F(CaretRequestTest, PastTheTimeLimitThePointerServesAndTheLateAnswerIsDropped)
{
    request();
    clock.advance(CaretAnchor::kTimeLimit);
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(last, std::nullopt);
    locator.pending(QRectF(10, 20, 0, 16));
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(last, std::nullopt);
}

TEST_F(CaretRequestTest, NoCaretOrNoLocatorGivesNone)
{
    request();
    locator.pending(std::nullopt);
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(last, std::nullopt);

    // Without a locator there is nothing to wait for: the answer comes before request() returns,
    // with no step of the clock.
    CaretAnchor without(nullptr, {}, clock);
    bool called = false;
    without.request([&](std::optional<QRectF> rect) {
        called = true;
        EXPECT_EQ(rect, std::nullopt);
    });
    EXPECT_TRUE(called);
}

} // namespace
} // namespace larkspan::test
