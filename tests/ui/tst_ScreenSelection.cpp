// The screen-text selection's arithmetic: window points to picture pixels.
#include "ui/ScreenSelection.h"

#include <gtest/gtest.h>

namespace larkspan::test {
namespace {

TEST(ScreenSelection, RectanglesMapThroughTheDevicePixelRatio)
{
    // The 1.5 case: left 10.5 becomes 15.75 and rounds down to 15, right 20.5 becomes 30.75 and
    // rounds up to 31, so the width is 16. In the last case the part left of and above 0 is cut
    // off, leaving 5 by 5.
    const struct {
        QRectF logical;
        QSizeF screen;
        QSize picture;
        QRect pixels;
    } cases[] = {
        {{10, 20, 100, 50}, {1920, 1080}, {1920, 1080}, {10, 20, 100, 50}},
        {{10, 20, 100, 50}, {1280, 720}, {2560, 1440}, {20, 40, 200, 100}},         // ratio 2
        {{10.5, 20.25, 10, 10}, {1000, 1000}, {1500, 1500}, {15, 30, 16, 16}},      // 1.5, rounded outwards
        {{1900, 1000, 100, 200}, {1920, 1080}, {1920, 1080}, {1900, 1000, 20, 80}}, // kept inside
        {{-5, -5, 10, 10}, {100, 100}, {100, 100}, {0, 0, 5, 5}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScreenSelection::pixelRect(c.logical, c.screen, c.picture), c.pixels)
            << c.logical.x() << "," << c.logical.y();
    // A default QSizeF is invalid and gives no ratio; the result must be empty.
    EXPECT_TRUE(ScreenSelection::pixelRect({0, 0, 10, 10}, {}, {100, 100}).isEmpty());
}

} // namespace
} // namespace larkspan::test
