#pragma once

#include <QFutureWatcher>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QVariantMap>

#include <functional>
#include <memory>

class QQmlApplicationEngine;
class QQmlEngine;
class QQuickWindow;

namespace larkspan {

class ClipboardStore;
class EventLog;

// Makes every window of the application from the Larkspan QML module, in one QML engine shared by
// all of them. The engine is built when the first window is asked for, not at start-up, since it
// costs tens of milliseconds and several MiB that a user who never opens a window should not pay.
// Windows get what they show as initial properties (never context properties) and stay with the
// manager until they are destroyed through it or the manager goes. Main thread only.
class WindowManager : public QObject {
    Q_OBJECT

public:
    // A window that cannot be built is recorded in `log` (none: not recorded), which must outlive
    // the manager.
    explicit WindowManager(EventLog* log = nullptr, QObject* parent = nullptr);
    ~WindowManager() override;

    // The history whose pictures "image://thumbnail/<entry id>" serves; it must outlive the
    // manager. Without one, windows get no thumbnails. The store is usually made after the
    // dialogs' prompter, which needs this manager, hence a setter; it may come before or after
    // the engine.
    void setStore(ClipboardStore* store);

    // Builds the window of the module's file `file` (such as "PasteHUDWindow.qml") with `properties` set
    // before its bindings first run, not shown yet. Null when the file does not make a window; the
    // reason goes to the event log.
    QQuickWindow* createWindow(const QString& file, const QVariantMap& properties = {});
    // The same, built without holding the main thread: before the first window, what the engine and
    // the window load once (fonts, image plugins, the script engine's code) is loaded on a worker
    // (WindowWarmUp) and the engine is made on a pass of the event loop of its own; then the file
    // is compiled on the QML loader's thread and the objects are made in slices of at most sliceMs
    // from the event loop. `done` gets
    // the window (null when it could not be built, the reason logged as above), once, from the event
    // loop; never after the manager or `context` is gone. finishWindow() completes it at once.
    void createWindowSoon(const QString& file, const QVariantMap& properties, QObject* context,
                          std::function<void(QQuickWindow*)> done);
    // Completes every window createWindowSoon() is still building now, calling their `done`.
    void finishWindows();
    // Stops building the windows createWindowSoon() started for `context` (their `done` is not
    // called): what they would show may be about to go.
    void abandonWindows(const QObject* context);
    // Whether a window createWindowSoon() started is still being built.
    bool isBuilding() const;
    // Draws `window`, hidden, on the passes of the event loop between the engine's slices of
    // making objects (what a window's loaders make while it is hidden), until nothing is being
    // made; then `done`, on a later pass of the event loop, never after the manager or `context` is
    // gone. The software renderer draws a window that was never shown: each draw makes the nodes of
    // what the slice before made, so the first frame on screen finds them made and no pass of the
    // loop makes and draws everything at once. Another scene graph cannot draw a hidden window, and
    // a null `window` is not drawn: `done` comes once nothing is being made. stopDrawing() ends it
    // without `done`.
    void drawWhileMaking(QQuickWindow* window, QObject* context, std::function<void()> done);
    void stopDrawing();
    // The longest the manager's incubation runs in one go (ms).
    static constexpr int sliceMs = 6;

    // Hides and deletes a window made by createWindow() once control returns to the event loop, so
    // that it may be called from one of the window's own signal handlers.
    void destroyWindow(QQuickWindow* window);

    // The windows alive, in the order they were made.
    QList<QQuickWindow*> windows() const;
    // The shared engine, built on first use.
    QQmlEngine& engine();
    bool hasEngine() const { return m_engine != nullptr; }

    // The scene graph every window is drawn with, set before the first is made.
    static void chooseSceneGraph();
    // Whether `window` is drawn by Qt Quick's software renderer (which can draw a window that was
    // never shown, see PopoverHost::prepareSoon()).
    static bool drawsInSoftware(QQuickWindow& window);
    // The Controls style the windows are made with, set before the engine loads the first:
    // "Fusion", unless QT_QUICK_CONTROLS_STYLE names another.
    static void chooseControlsStyle();

    // Where the module's files are found ("qrc:/Larkspan/").
    static QString moduleUrl(const QString& file);

Q_SIGNALS:
    // The shared engine was just built (once).
    void engineCreated(QQmlEngine* engine);

private:
    // Empties every list and repeater of the window, so that none holds rows when it is destroyed.
    static void releaseListRows(QQuickWindow* window);
    class Building;
    class Slices;
    void ensureEngine();
    // Loads what the first window needs on a worker, then makes the engine and goes on with the
    // windows waiting for it, each on a pass of the event loop of its own.
    void warmUp();
    void warmedUp();
    void load(Building* building);
    void incubate(Building* building);
    void built(Building* building, QObject* root, const QString& errors);
    QQuickWindow* adopt(QObject* root, const QString& file, const QString& errors);
    void addThumbnails();

    EventLog* m_log;
    ClipboardStore* m_store = nullptr;
    bool m_thumbnailsAdded = false;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QList<QPointer<QQuickWindow>> m_windows;
    std::unique_ptr<Slices> m_slices;
    QList<Building*> m_building;
    // The warm-up's own thread, which ends with it: the fonts it loaded and the glyphs it laid out
    // are kept per thread, and a thread of the shared pool would hold them until it expires.
    QThreadPool m_warmingThread;
    QFutureWatcher<void> m_warming;
    bool m_warmingStarted = false;
    QStringList m_fontsToDraw;
    bool m_fontsDrawn = false;
};

} // namespace larkspan
