#include "shortcuts/CaretAnchor.h"

#include "platform/CaretLocator.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

#include <memory>

namespace larkspan {

namespace {

// Touching counts: a caret is zero pixels wide, so the screen's left and top edges are closed and
// its right and bottom edges open.
bool touches(const QRectF& box, const QRectF& screen)
{
    return box.left() < screen.right() && box.right() >= screen.left() && box.top() < screen.bottom()
           && box.bottom() >= screen.top();
}

} // namespace

CaretAnchor::CaretAnchor(CaretLocator* locator, Screens screens, Clock& clock, QObject* parent)
    : QObject(parent), m_locator(locator), m_screens(std::move(screens)), m_clock(clock)
{ }

QList<CaretAnchor::Screen> CaretAnchor::currentScreens()
{
    QList<Screen> out;
    for (QScreen* screen : QGuiApplication::screens())
        out.append(Screen{QRectF(screen->geometry()), screen->devicePixelRatio()});
    return out;
}

std::optional<QRectF> CaretAnchor::place(const QRectF& box, const QList<Screen>& screens)
{
    const QRectF native = box;
    // A screen keeps its top-left corner in both coordinate systems; inside it, logical
    // coordinates are pixels divided by its ratio.
    for (const Screen& screen : screens) {
        const qreal ratio = screen.devicePixelRatio > 0 ? screen.devicePixelRatio : 1;
        const QPointF origin = screen.geometry.topLeft();
        const QRectF nativeScreen(origin, screen.geometry.size() * ratio);
        if (!touches(native, nativeScreen))
            continue;
        const QRectF logical(origin + (native.topLeft() - origin) / ratio, native.size() / ratio);
        if (!(logical.height() > 0 && logical.height() < kMaxHeight))
            return std::nullopt;
        for (const Screen& other : screens)
            if (touches(logical, other.geometry))
                return logical;
        return std::nullopt;
    }
    return std::nullopt;
}

void CaretAnchor::request(std::function<void(std::optional<QRectF>)> done)
{
    if (!m_locator) {
        done(std::nullopt);
        return;
    }
    auto pending = std::make_shared<std::function<void(std::optional<QRectF>)>>(std::move(done));
    auto answer = [pending](std::optional<QRectF> rect) {
        if (!*pending)
            return;
        auto f = std::move(*pending);
        *pending = nullptr;
        f(rect);
    };
    // Past the limit the pointer serves: an answer that comes later is dropped.
    TimerHandle limit = m_clock.singleShot(kTimeLimit, this, [answer] { answer(std::nullopt); });
    QPointer<CaretAnchor> self(this);
    m_locator->caretBox([self, answer, limit](std::optional<QRectF> box) mutable {
        limit.cancel();
        if (!self || !box) {
            answer(std::nullopt);
            return;
        }
        answer(place(*box, self->m_screens ? self->m_screens() : QList<Screen>()));
    });
}

} // namespace larkspan
