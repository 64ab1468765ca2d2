#pragma once

#include <QFuture>
#include <QImage>

namespace larkspan {

// Lets the user drag a rectangle over a frozen picture of the screens.
class ScreenRegionPicker {
public:
    virtual ~ScreenRegionPicker() = default;
    // The picture of the rectangle, or a null image when the user cancelled or nothing could show.
    virtual QFuture<QImage> selectScreenRegion() = 0;
};

} // namespace larkspan
