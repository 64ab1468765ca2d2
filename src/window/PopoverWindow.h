#pragma once

namespace larkspan {

// The window the popover is drawn in, as its controller sees it. The window layer implements it;
// until the QML window exists the program has none, and opening it does the bookkeeping only.
class PopoverWindow {
public:
    virtual ~PopoverWindow() = default;
    virtual bool isShown() const = 0;
    virtual void show(bool nearCursor) = 0;
    virtual void close() = 0;
};

} // namespace larkspan
