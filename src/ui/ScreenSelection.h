#pragma once

#include <QFuture>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QQuickPaintedItem>
#include <QRectF>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

class QQuickWindow;
class QScreen;

namespace larkspan {

class WindowManager;

// The screen-text selection: freezes every screen under a frameless full-screen window showing a
// picture of it, lets the user drag a rectangle, and gives the pixels of that rectangle. Escape
// cancels; Enter takes the whole screen under the pointer. The state lives here; the windows
// (ScreenSelectionWindow.qml) show it and forward the pointer and keys. Main thread only.
class ScreenSelection : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The selection is started by the screen-text capture.")
    // The rectangle being dragged, in the coordinates of the window of `activeScreen`.
    Q_PROPERTY(QRectF selection READ selection NOTIFY selectionChanged)
    Q_PROPERTY(int activeScreen READ activeScreen NOTIFY selectionChanged)
    // The size of the selection in the picture's pixels, for the label beside it.
    Q_PROPERTY(QString sizeText READ sizeText NOTIFY selectionChanged)

public:
    // Takes a picture of a screen (the whole root window's part on that screen).
    using Grab = std::function<QImage(QScreen*)>;

    // `windows` must outlive the selection.
    explicit ScreenSelection(WindowManager& windows, QObject* parent = nullptr);
    ~ScreenSelection() override;

    Grab grab = defaultGrab;
    static QImage defaultGrab(QScreen* screen);

    // Shows the windows; the future gives the chosen pixels, or a null image when the user
    // cancelled or no screen could be pictured. A selection already open is given back as it is.
    QFuture<QImage> select();
    bool isOpen() const { return m_promise != nullptr; }
    QList<QQuickWindow*> windows() const;

    QRectF selection() const { return m_selection; }
    int activeScreen() const { return m_active; }
    QString sizeText() const;

    // From the windows: a press, a drag and a release at a point of window `screen`.
    Q_INVOKABLE void press(int screen, qreal x, qreal y);
    Q_INVOKABLE void drag(qreal x, qreal y);
    Q_INVOKABLE void release(qreal x, qreal y);
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void takeWholeScreen(int screen);

    // The pixels of `logical` (window coordinates) in a picture of a screen `logicalSize` big: the
    // rectangle scaled by the picture's device pixel ratio, rounded outwards and kept inside it.
    static QRect pixelRect(const QRectF& logical, QSizeF logicalSize, QSize pictureSize);

    // Drags smaller than this (either side, logical pixels) are taken for a click and ignored.
    static constexpr qreal kMinimumSide = 4;

Q_SIGNALS:
    void selectionChanged();

private:
    struct Shot {
        QPointer<QScreen> screen;
        QImage picture;
        QPointer<QQuickWindow> window;
    };
    void finish(QImage result);
    QRectF normalised(QPointF a, QPointF b) const;

    WindowManager& m_windows;
    QList<Shot> m_shots;
    std::unique_ptr<QPromise<QImage>> m_promise;
    QFuture<QImage> m_future;
    int m_active = -1;
    QPointF m_anchor;
    QRectF m_selection;
};

// A still picture of a screen, drawn to fill the item.
class ScreenPicture : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QImage picture READ picture WRITE setPicture NOTIFY pictureChanged)

public:
    explicit ScreenPicture(QQuickItem* parent = nullptr);
    QImage picture() const { return m_picture; }
    void setPicture(const QImage& picture);
    void paint(QPainter* painter) override;

Q_SIGNALS:
    void pictureChanged();

private:
    QImage m_picture;
};

} // namespace larkspan
