#pragma once

#include "window/PopoverWindow.h"
#include "window/WindowsModule.h"

#include <QFuture>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QQuickWindow>
#include <QRect>
#include <QTimer>
#include <QVariantMap>

#include <optional>

namespace larkspan {

class PopoverController;
class WindowManager;

// The popover as users see it: a frameless, always-on-top tool window (Popover.qml), 360 wide,
// made through the window manager the first time it opens and then only shown and hidden, so its
// state (query, filters, ticked entries) outlives a close. It opens under the tray icon, or at
// the caret or pointer, inside the screen that holds that point; it takes the keyboard focus and
// tells the controller when it loses it to another program and when it was hidden. Main thread
// only.
class PopoverHost : public QObject, public PopoverWindow {
    Q_OBJECT

public:
    // `properties` are the window's initial properties (what it shows); `anchors` (none: at the
    // pointer) say where it opens. `windows`, `controller` and `anchors` must outlive the host.
    PopoverHost(WindowManager& windows, PopoverController& controller, QVariantMap properties, PopoverAnchors* anchors,
                QObject* parent = nullptr);
    ~PopoverHost() override;

    bool isShown() const override;
    void show(bool nearCursor) override;
    void close() override;

    // The window, once it was first opened (null before, or when it could not be built).
    QQuickWindow* window() const { return m_window; }
    // The rectangle the popover last opened at (the tray icon, the caret, or 0×0 at the pointer).
    QRect anchor() const { return m_anchor; }
    // Tells a running screen reader `text`, through the window's accessible description.
    void announce(const QString& text);
    // Builds the window now without showing it (start-up may prefer to pay for it early).
    bool prepare();
    // Builds the window without showing it and without holding the main thread for more than a
    // slice at a time (see WindowManager::createWindowSoon); prepared() tells when it is done.
    // Opening meanwhile completes it at once.
    void prepareSoon();
    bool isPreparing() const { return m_preparing; }
    // How long a hidden window keeps what it only needs on screen.
    static constexpr int releaseAfterMs = 2000;
    // How long an opening right after a closing waits at most for the closed window's loss of
    // the keyboard to be told (see present()).
    static constexpr int letGoLimitMs = 1000;

Q_SIGNALS:
    // The window was put on screen and asked for the focus.
    void shown();
    // prepareSoon() ended: the window is built (or could not be).
    void prepared(bool built);

private Q_SLOTS:
    // The window asked to be closed (Escape on the main content).
    void closeFromWindow();
    void screenTextFromWindow();
    void snippetImportFromWindow();

private:
    void follow();
    // The first row selected, then the hidden first frame (each from the event loop).
    void selectFirstHidden();
    void selectFirstMade();
    void releaseHidden();
    void place();
    // Puts the window on screen and asks for the focus, once Qt told that the window closed
    // before lost it.
    void present();
    void presentNow();
    // The opening that waited for that shows, if it is still the latest.
    void presentLetGo();
    QRect pointerAnchor() const;
    void activeChanged();
    // A popup window of the program (one of the window's menus) shows.
    static bool popupShown();
    // A hidden window that still counts as active hears later that it lost the focus.
    static bool focusLossToldLate();

    WindowManager& m_windows;
    PopoverController& m_controller;
    QVariantMap m_properties;
    PopoverAnchors* m_anchors;
    QPointer<QQuickWindow> m_window;
    QRect m_anchor;
    QTimer m_release;
    // The opening waiting for the closed window's loss of the keyboard to be told (0: none).
    quint64 m_presentWhenLetGo = 0;
    QTimer m_letGoLimit;
    bool m_preparing = false;
    // The text's readers loading on the thread pool while the window is built ahead.
    QFuture<void> m_readersLoaded;
    // Counts showings and closings, so that a caret answer for an earlier one is dropped.
    quint64 m_showing = 0;
};

} // namespace larkspan
