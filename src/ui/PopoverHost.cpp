#include "ui/PopoverHost.h"

#include "base/ContinueOn.h"
#include "base/HeapTrim.h"
#include "privacy/SensitiveFinder.h"
#include "ui/WindowManager.h"
#include "window/PopoverController.h"

#include <algorithm>

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

namespace larkspan {

PopoverHost::PopoverHost(WindowManager& windows, PopoverController& controller, QVariantMap properties,
                         PopoverAnchors* anchors, QObject* parent)
    : QObject(parent), m_windows(windows), m_controller(controller), m_properties(std::move(properties)),
      m_anchors(anchors)
{
    m_release.setSingleShot(true);
    m_release.setInterval(releaseAfterMs);
    connect(&m_release, &QTimer::timeout, this, &PopoverHost::releaseHidden);
    m_letGoLimit.setSingleShot(true);
    m_letGoLimit.setInterval(letGoLimitMs);
    connect(&m_letGoLimit, &QTimer::timeout, this, &PopoverHost::presentLetGo);
}

PopoverHost::~PopoverHost()
{
    // At once: the window's bindings reach into objects that may go right after the host.
    if (m_preparing)
        m_windows.abandonWindows(this);
    if (m_window) {
        disconnect(m_window, nullptr, this, nullptr);
        m_windows.destroyWindow(m_window);
        delete m_window.data();
    }
}

bool PopoverHost::prepare()
{
    if (m_preparing)
        m_windows.finishWindows();
    if (m_window) {
        if (m_preparing) {
            // Shown now: what is still being made of it is drawn with its frames on screen.
            m_windows.stopDrawing();
            m_preparing = false;
            Q_EMIT prepared(true);
        }
        return true;
    }
    m_window = m_windows.createWindow(QStringLiteral("Popover.qml"), m_properties);
    if (!m_window)
        return false;
    follow();
    return true;
}

void PopoverHost::prepareSoon()
{
    if (m_window || m_preparing)
        return;
    m_preparing = true;
    // The first row's quick actions read the text's readers (the phone number tables, the
    // expressions of private details); the first use loads them for a long while, so they are
    // loaded on the thread pool while the components are made, and the first row waits for them.
    m_readersLoaded = QtConcurrent::run([] {
        SensitiveFinder::scan(u"Call +1 650 253 0000 or mail someone@example.com, password: x1y2z3w4", nullptr);
    });
    // The window state's rows first, so that the list's first rows are made with the window.
    if (QObject* content = m_properties.value(QStringLiteral("content")).value<QObject*>())
        QMetaObject::invokeMethod(content, "windowBuilding");
    // Its other screens (the settings, the shortcut help) are made once the main content's first
    // frame is drawn.
    QVariantMap properties = m_properties;
    properties.insert(QStringLiteral("otherScreensLater"), true);
    m_windows.createWindowSoon(QStringLiteral("Popover.qml"), properties, this, [this](QQuickWindow* window) {
        m_window = window;
        if (!window) {
            m_preparing = false;
            Q_EMIT prepared(false);
            return;
        }
        follow();
        // Its first frame drawn once, hidden, from the event loop: the list's rows, the text's
        // layout and glyphs and the fonts are made then, not when the hot key is pressed.
        QTimer::singleShot(0, this, &PopoverHost::selectFirstHidden);
    });
}

void PopoverHost::selectFirstHidden()
{
    if (!m_preparing)
        return;
    if (!m_readersLoaded.isFinished()) {
        // From the event loop again once they are in (a continuation of a finished future would
        // run at once, inside this pass).
        continueOn(this, m_readersLoaded, [this] { QTimer::singleShot(0, this, &PopoverHost::selectFirstHidden); });
        return;
    }
    // The list's first rows may still be being made in slices: the first row is selected once
    // nothing is (selecting it before would complete them at once, in the same pass).
    m_windows.drawWhileMaking(nullptr, this, [this] { selectFirstMade(); });
}

void PopoverHost::selectFirstMade()
{
    if (!m_preparing)
        return;
    if (m_window && !m_window->isVisible())
        QMetaObject::invokeMethod(m_window, "built");
    // Drawn on a later pass of the loop: the first row's selection and the first frame each hold
    // the main thread once, not both at a time.
    QTimer::singleShot(0, this, [this] {
        if (!m_preparing)
            return;
        // The software scene graph draws a window that was never shown; the rows are
        // made, laid out and drawn then (their nodes, text layouts and corner pictures
        // are kept for the first frame on screen).
        if (m_window && !m_window->isVisible() && WindowManager::drawsInSoftware(*m_window))
            m_window->grabWindow();
        // Until it is shown, copies change the window's state, not what it shows.
        if (m_window && !m_window->isVisible())
            QMetaObject::invokeMethod(m_window, "setAside");
        // The other screens (the settings, the shortcut help) are made when first shown: built
        // ahead they held some 30 MiB more for a screen most openings never show.
        m_preparing = false;
        Q_EMIT prepared(m_window != nullptr);
    });
}

void PopoverHost::follow()
{
    if (const QScreen* screen = m_window->screen())
        m_window->setProperty("availableHeight", screen->availableGeometry().height());
    // The height follows the slots that are present; keep the popover on its screen as it grows.
    connect(m_window, &QWindow::heightChanged, this, [this] {
        if (!m_window || !m_window->isVisible())
            return;
        if (const QScreen* screen = m_window->screen())
            m_window->setPosition(
                PopoverController::placement(m_anchor, m_window->size(), screen->availableGeometry()));
    });
    connect(m_window, &QWindow::activeChanged, this, &PopoverHost::activeChanged);
    // A signal declared in QML: connected by its signature.
    connect(m_window, SIGNAL(closeWanted()), this, SLOT(closeFromWindow()));
    connect(m_window, SIGNAL(screenTextWanted()), this, SLOT(screenTextFromWindow()));
    connect(m_window, SIGNAL(snippetImportWanted()), this, SLOT(snippetImportFromWindow()));
    connect(m_window, &QWindow::visibleChanged, this, [this](bool visible) {
        if (visible) {
            m_release.stop();
            return;
        }
        m_release.start();
        m_controller.windowDidClose();
    });
}

void PopoverHost::releaseHidden()
{
    if (!m_window || m_window->isVisible())
        return;
    // What only a shown window needs (the scene graph's caches, textures, glyphs) goes, and the
    // memory the closing freed goes back to the system instead of staying in the process's heap.
    // The other screens made for this use go too (they are made again when next shown); their
    // objects are deleted from the event loop, so the heap is trimmed after that.
    QMetaObject::invokeMethod(m_window, "releaseScreens");
    m_window->releaseResources();
    QMetaObject::invokeMethod(
        this, [] { trimHeap(); }, Qt::QueuedConnection);
}

bool PopoverHost::isShown() const
{
    return m_window && m_window->isVisible();
}

void PopoverHost::show(bool nearCursor)
{
    if (!prepare())
        return;
    const quint64 showing = ++m_showing;
    const QRect tray = !nearCursor && m_anchors ? m_anchors->trayIcon() : QRect();
    if (!tray.isEmpty() || !m_anchors) {
        m_anchor = tray.isEmpty() ? pointerAnchor() : tray;
        present();
        return;
    }
    // At the caret when the program in front tells where it is, else at the pointer.
    QPointer<PopoverHost> self(this);
    m_anchors->caret([self, showing](std::optional<QRect> caret) {
        if (!self || self->m_showing != showing || !self->m_window)
            return;
        self->m_anchor = caret ? *caret : self->pointerAnchor();
        self->present();
    });
}

QRect PopoverHost::pointerAnchor() const
{
    const std::optional<QPoint> pointer = m_anchors ? m_anchors->pointer() : std::nullopt;
    return QRect(pointer.value_or(QCursor::pos()), QSize(0, 0));
}

void PopoverHost::present()
{
    if (m_window->isActive() && !m_window->isVisible() && focusLossToldLate()) {
        // Closed a moment ago while it had the keyboard: the X server took the focus at once, but
        // Qt tells of the loss only a moment later (it waits for a focus that may come back).
        // Shown before that, the window would hear it lost the focus only once it showed again, as
        // when another window is clicked, and close at once; so it shows once Qt let go.
        m_presentWhenLetGo = m_showing;
        m_letGoLimit.start();
        return;
    }
    presentNow();
}

void PopoverHost::presentNow()
{
    m_presentWhenLetGo = 0;
    m_letGoLimit.stop();
    // What changed while it was off screen first: the height it is placed with follows from it.
    QMetaObject::invokeMethod(m_window, "showing");
    place();
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
    QMetaObject::invokeMethod(m_window, "opened");
    Q_EMIT shown();
}

void PopoverHost::presentLetGo()
{
    const quint64 showing = std::exchange(m_presentWhenLetGo, 0);
    m_letGoLimit.stop();
    if (showing == 0 || showing != m_showing || !m_window || m_window->isVisible())
        return;
    // Past the limit, with the focus not let go (Qt no longer waits to tell of its loss), the
    // window shows all the same: the key that opens it is never lost.
    presentNow();
}

void PopoverHost::close()
{
    ++m_showing;
    m_presentWhenLetGo = 0;
    m_letGoLimit.stop();
    if (m_window)
        m_window->hide();
}

void PopoverHost::announce(const QString& text)
{
    if (m_window)
        m_window->setProperty("announcement", text);
}

void PopoverHost::closeFromWindow()
{
    m_controller.close();
}

void PopoverHost::screenTextFromWindow()
{
    m_controller.requestScreenText();
}

void PopoverHost::snippetImportFromWindow()
{
    m_controller.requestSnippetImport();
}

void PopoverHost::place()
{
    const QPoint point = m_anchor.topLeft();
    QScreen* screen = QGuiApplication::screenAt(point);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    m_window->setScreen(screen);
    // The window's height follows at once: it never grows past this screen.
    m_window->setProperty("availableHeight", screen->availableGeometry().height());
    m_window->setPosition(PopoverController::placement(m_anchor, m_window->size(), screen->availableGeometry()));
}

bool PopoverHost::focusLossToldLate()
{
    // Qt's X11 platform tells of a window's loss of the focus once no window of the program got it
    // back within a moment; other platforms tell at once or, offscreen, not at all for a window
    // that was hidden.
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

bool PopoverHost::popupShown()
{
    const QWindowList windows = QGuiApplication::topLevelWindows();
    return std::any_of(windows.begin(), windows.end(),
                       [](const QWindow* w) { return w->isVisible() && w->type() == Qt::Popup; });
}

void PopoverHost::activeChanged()
{
    if (m_presentWhenLetGo != 0 && m_window && !m_window->isActive()) {
        // The focus of the closing was let go: the opening that waited for it shows now.
        presentLetGo();
        return;
    }
    if (!m_window || m_window->isActive() || !m_window->isVisible())
        return;
    // The focus may be on its way to another window of this program (a question the paste road
    // asks); only a window of another program counts as a click outside. Which one has it is known
    // once the focus change is complete.
    // One of its menus opening (a popup window that takes the keyboard) is no click outside either.
    QTimer::singleShot(0, this, [this] {
        if (!m_window || m_window->isActive() || !m_window->isVisible() || popupShown())
            return;
        if (QGuiApplication::focusWindow() == nullptr)
            m_controller.windowDeactivated();
    });
}

} // namespace larkspan
