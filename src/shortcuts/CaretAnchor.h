#pragma once

#include "base/Clock.h"

#include <QList>
#include <QObject>
#include <QRectF>

#include <chrono>
#include <functional>
#include <optional>

namespace larkspan {

class CaretLocator;

// Where the window opens when it opens at the text caret: the caret's rectangle in the window
// system's logical coordinates, when the focused application tells it quickly enough; otherwise
// nothing, and the caller opens the window at the pointer.
class CaretAnchor : public QObject {
    Q_OBJECT

public:
    // One screen: its geometry in logical coordinates and its device pixel ratio.
    struct Screen {
        QRectF geometry;
        qreal devicePixelRatio = 1;
    };
    using Screens = std::function<QList<Screen>()>;

    static constexpr std::chrono::milliseconds kTimeLimit{50};
    // A box this tall or taller is a large selection, not a caret.
    static constexpr qreal kMaxHeight = 400;

    // Without a locator every request answers none at once.
    CaretAnchor(CaretLocator* locator, Screens screens, Clock& clock, QObject* parent = nullptr);

    // Answers once, on the main thread (possibly before returning): the caret's rectangle, or none.
    void request(std::function<void(std::optional<QRectF>)> done);

    // The caret box of the accessibility layer (screen pixels) in logical coordinates, kept only
    // when its height is above 0 and below kMaxHeight and it touches a screen.
    static std::optional<QRectF> place(const QRectF& box, const QList<Screen>& screens);
    // The application's screens now.
    static QList<Screen> currentScreens();

private:
    CaretLocator* m_locator;
    Screens m_screens;
    Clock& m_clock;
};

} // namespace larkspan
