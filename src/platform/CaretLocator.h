#pragma once

#include <QRectF>

#include <functional>
#include <optional>

namespace larkspan {

// The text caret of the focused text field in whatever application is in front, as the desktop's
// accessibility layer reports it.
class CaretLocator {
public:
    virtual ~CaretLocator() = default;
    // The caret's box in screen pixels (origin at the top left of the virtual screen), or none.
    // Answered at most once, on the main thread, possibly never (an application that does not
    // answer): the caller keeps its own time limit.
    virtual void caretBox(std::function<void(std::optional<QRectF>)> done) = 0;
};

} // namespace larkspan
