/*
 * Lets the user pick pixels from still pictures of the screens and answers through a future.
 * select() takes the pictures, opens a window over each and returns; press(), drag() and release()
 * then shape one rectangle in window coordinates. A finished drag, a whole-screen pick, a cancel
 * and destruction all end in finish(), which closes the windows, resets the state and delivers the
 * result. A non-null m_promise means a selection is open, and pointer calls do nothing without
 * one.
 */
#include "ui/ScreenSelection.h"

#include "ui/WindowManager.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QQuickWindow>
#include <QScreen>

#include <cmath>

namespace larkspan {

ScreenSelection::ScreenSelection(WindowManager& windows, QObject* parent) : QObject(parent), m_windows(windows) { }

ScreenSelection::~ScreenSelection()
{
    // A waiting caller gets a null image, as after a cancel; a QPromise destroyed unfinished would
    // cancel its future and leave it without a result.
    if (m_promise)
        finish(QImage());
}

QImage ScreenSelection::defaultGrab(QScreen* screen)
{
    return screen ? screen->grabWindow(0).toImage() : QImage();
}

QList<QQuickWindow*> ScreenSelection::windows() const
{
    QList<QQuickWindow*> out;
    for (const Shot& shot : m_shots)
        if (shot.window)
            out << shot.window;
    return out;
}

QFuture<QImage> ScreenSelection::select()
{
    if (m_promise)
        return m_future;
    m_promise = std::make_unique<QPromise<QImage>>();
    m_future = m_promise->future();
    m_promise->start();
    m_active = -1;
    m_selection = QRectF();
    Q_EMIT selectionChanged();

    // Every screen is pictured before any window shows, so no window of ours is in a picture.
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (QScreen* screen : screens) {
        QImage picture = grab(screen);
        if (!picture.isNull())
            m_shots.append(Shot{screen, std::move(picture), nullptr});
    }
    if (m_shots.isEmpty()) {
        // Copied before finish(), which emits selectionChanged: a slot that calls select() again
        // would replace m_future.
        const QFuture<QImage> future = m_future;
        finish(QImage());
        return future;
    }
    QScreen* pointerScreen = QGuiApplication::screenAt(QCursor::pos());
    for (int i = 0; i < m_shots.size(); ++i) {
        Shot& shot = m_shots[i];
        // screenIndex is the position in m_shots, not in the list of screens: a screen whose
        // picture was null has no shot, and press() and takeWholeScreen() look the index up in
        // m_shots.
        QQuickWindow* window = m_windows.createWindow(QStringLiteral("ScreenSelectionWindow.qml"),
                                                      {{QStringLiteral("selector"), QVariant::fromValue(this)},
                                                       {QStringLiteral("screenIndex"), i},
                                                       {QStringLiteral("picture"), shot.picture}});
        if (!window)
            continue;
        shot.window = window;
        window->setScreen(shot.screen);
        window->setGeometry(shot.screen->geometry());
        window->showFullScreen();
        // The keyboard goes to the window on the pointer's screen, or to the first shot's when the
        // pointer is on no known screen.
        if (shot.screen == pointerScreen || (!pointerScreen && i == 0)) {
            window->requestActivate();
            window->setKeyboardGrabEnabled(true);
        }
    }
    // With no window, nothing could forward a press or a cancel, and the future would stay
    // unanswered.
    if (windows().isEmpty()) {
        const QFuture<QImage> future = m_future;
        finish(QImage());
        return future;
    }
    return m_future;
}

QRectF ScreenSelection::normalised(QPointF a, QPointF b) const
{
    return QRectF(a, b).normalized();
}

void ScreenSelection::press(int screen, qreal x, qreal y)
{
    if (!m_promise || screen < 0 || screen >= m_shots.size())
        return;
    m_active = screen;
    m_anchor = QPointF(x, y);
    m_selection = QRectF(m_anchor, QSizeF(0, 0));
    Q_EMIT selectionChanged();
}

void ScreenSelection::drag(qreal x, qreal y)
{
    if (!m_promise || m_active < 0)
        return;
    m_selection = normalised(m_anchor, QPointF(x, y));
    Q_EMIT selectionChanged();
}

void ScreenSelection::release(qreal x, qreal y)
{
    if (!m_promise || m_active < 0)
        return;
    m_selection = normalised(m_anchor, QPointF(x, y));
    Q_EMIT selectionChanged();
    // One short side is enough: a drag of 300 by 3 is dropped too. The selection stays open, and
    // m_active = -1 makes drag() do nothing until the next press().
    if (m_selection.width() < kMinimumSide || m_selection.height() < kMinimumSide) {
        m_active = -1;
        m_selection = QRectF();
        Q_EMIT selectionChanged();
        return; // a click: the user may still drag
    }
    const Shot& shot = m_shots.at(m_active);
    const QSizeF logical = shot.window ? QSizeF(shot.window->size()) : QSizeF(shot.screen->geometry().size());
    const QRect pixels = pixelRect(m_selection, logical, shot.picture.size());
    finish(pixels.isEmpty() ? QImage() : shot.picture.copy(pixels));
}

void ScreenSelection::takeWholeScreen(int screen)
{
    if (!m_promise || screen < 0 || screen >= m_shots.size())
        return;
    finish(m_shots.at(screen).picture);
}

void ScreenSelection::cancel()
{
    if (m_promise)
        finish(QImage());
}

QString ScreenSelection::sizeText() const
{
    if (m_active < 0 || m_selection.isEmpty())
        return QString();
    const Shot& shot = m_shots.at(m_active);
    const QSizeF logical = shot.window ? QSizeF(shot.window->size()) : QSizeF(shot.screen->geometry().size());
    const QRect pixels = pixelRect(m_selection, logical, shot.picture.size());
    return QStringLiteral("%1 × %2").arg(pixels.width()).arg(pixels.height());
}

// Left and top round down, right and bottom round up, so a pixel covered in part is included. With
// a 1920 by 1080 window and a 2880 by 1620 picture both ratios are 1.5: x from 10 to 21 becomes 15
// to 31.5, then 15 to 32. QRect's corners are inclusive, hence the - 1: columns 15 to 31, 17 wide.
QRect ScreenSelection::pixelRect(const QRectF& logical, QSizeF logicalSize, QSize pictureSize)
{
    if (logicalSize.isEmpty() || pictureSize.isEmpty())
        return {};
    const double ratioX = pictureSize.width() / logicalSize.width();
    const double ratioY = pictureSize.height() / logicalSize.height();
    const int left = int(std::floor(logical.left() * ratioX));
    const int top = int(std::floor(logical.top() * ratioY));
    const int right = int(std::ceil(logical.right() * ratioX));
    const int bottom = int(std::ceil(logical.bottom() * ratioY));
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)).intersected(QRect(QPoint(0, 0), pictureSize));
}

void ScreenSelection::finish(QImage result)
{
    // Taking the promise out first closes the selection, so a call that comes back in while
    // windows hide or selectionChanged runs cannot answer twice. The result goes last, when a
    // continuation may already start a new select().
    std::unique_ptr<QPromise<QImage>> promise = std::move(m_promise);
    for (Shot& shot : m_shots) {
        if (shot.window) {
            shot.window->setKeyboardGrabEnabled(false);
            shot.window->hide(); // at once: the screen must be free before the text is read
            m_windows.destroyWindow(shot.window);
        }
    }
    m_shots.clear();
    m_active = -1;
    m_selection = QRectF();
    Q_EMIT selectionChanged();
    if (promise) {
        promise->addResult(std::move(result));
        promise->finish();
    }
}

ScreenPicture::ScreenPicture(QQuickItem* parent) : QQuickPaintedItem(parent) { }

void ScreenPicture::setPicture(const QImage& picture)
{
    m_picture = picture;
    Q_EMIT pictureChanged();
    update();
}

void ScreenPicture::paint(QPainter* painter)
{
    if (m_picture.isNull())
        return;
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(boundingRect(), m_picture);
}

} // namespace larkspan
