#include "ui/WindowManager.h"

#include "support/EventLog.h"
#include "ui/ButtonAccessible.h"
#include "ui/ButtonKeys.h"
#include "ui/IconProvider.h"
#include "ui/ListAccessible.h"
#include "ui/NamedActionsAccessible.h"
#include "ui/PasswordFieldAccessible.h"
#include "ui/SymbolIcons.h"
#include "ui/ThumbnailProvider.h"
#include "ui/WindowWarmUp.h"

#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlIncubationController>
#include <QQmlIncubator>
#include <QPointer>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cstdio>

// Generated with the module: registers its C++ types. Naming it keeps the registration in the
// program when the module's library is linked statically.
void qml_register_types_Larkspan();

namespace larkspan {

// Drives the engine's incubation from the event loop: while objects are being made, every pass of
// the loop gives them at most sliceMs, so input, the clipboard and the command line keep being
// answered in between. Idle (no timer) while nothing is incubating and nothing is drawn between
// slices. What is drawn between slices (`between`) runs on a pass of its own after each slice, and
// once more when nothing is left to make (`last`), then goes.
class WindowManager::Slices : public QQmlIncubationController {
public:
    Slices()
    {
        m_pass.setInterval(0);
        QObject::connect(&m_pass, &QTimer::timeout, &m_pass, [this] { pass(); });
    }

    void setBetween(std::function<void(bool last)> between)
    {
        m_between = std::move(between);
        m_sliced = false;
        m_pass.start();
    }
    void clearBetween()
    {
        m_between = nullptr;
        if (incubatingObjectCount() == 0)
            m_pass.stop();
    }

protected:
    void incubatingObjectCountChanged(int count) override
    {
        if (count > 0)
            m_pass.start();
        else if (!m_between)
            m_pass.stop();
    }

private:
    void pass()
    {
        const bool making = incubatingObjectCount() > 0;
        if (m_between && (m_sliced || !making)) {
            m_sliced = false;
            std::function<void(bool)> between = m_between;
            if (!making)
                clearBetween();
            between(!making);
            return;
        }
        if (making) {
            incubateFor(sliceMs);
            m_sliced = true;
            return;
        }
        m_pass.stop();
    }

    QTimer m_pass;
    std::function<void(bool)> m_between;
    bool m_sliced = false;
};

// One window createWindowSoon() is building: its component (compiled on the loader's thread),
// then its objects (incubated in slices).
class WindowManager::Building : public QQmlIncubator {
public:
    Building(WindowManager& manager, QString file, QVariantMap properties, QObject* context,
             std::function<void(QQuickWindow*)> done)
        : QQmlIncubator(Asynchronous), manager(manager), file(std::move(file)), properties(std::move(properties)),
          context(context), done(std::move(done))
    { }

    WindowManager& manager;
    const QString file;
    const QVariantMap properties;
    const QPointer<QObject> context;
    std::function<void(QQuickWindow*)> done;
    std::unique_ptr<QQmlComponent> component;
    bool incubating = false;
    bool ended = false;

protected:
    void statusChanged(Status status) override
    {
        if (status == Ready)
            manager.built(this, object(), {});
        else if (status == Error)
            manager.built(this, nullptr, errorText());
    }

private:
    QString errorText() const
    {
        QString text;
        for (const QQmlError& error : errors())
            text += error.toString() + u'\n';
        return text;
    }
};

WindowManager::WindowManager(EventLog* log, QObject* parent) : QObject(parent), m_log(log)
{
    // Rows with named assistive actions are described to assistive technologies by their own kind.
    NamedActionsAccessible::install();
    // Buttons report their disabled state and answer a press through the accessibility interface.
    ButtonAccessible::install();
    // Lists give their rows and headings in the order they show.
    ListAccessible::install();
    // Password fields keep a name.
    PasswordFieldAccessible::install();
    // Return and Enter press the focused button, as Space does.
    ButtonKeys::install();
    connect(&m_warming, &QFutureWatcher<void>::finished, this, &WindowManager::warmedUp);
    m_warmingThread.setMaxThreadCount(1);
    m_warmingThread.setExpiryTimeout(0);
}

WindowManager::~WindowManager()
{
    // What is still being built goes before the engine it is built in.
    for (Building* building : std::as_const(m_building)) {
        building->clear();
        delete building;
    }
    m_building.clear();
    // Windows first: their items still reach into the engine while they go.
    for (const QPointer<QQuickWindow>& window : std::as_const(m_windows))
        delete window.data();
    m_windows.clear();
    m_engine.reset();
}

QString WindowManager::moduleUrl(const QString& file)
{
    return QStringLiteral("qrc:/Larkspan/") + file;
}

void WindowManager::setStore(ClipboardStore* store)
{
    // The provider keeps the store it was made with; the engine cannot take it back.
    Q_ASSERT(!m_thumbnailsAdded || store == m_store);
    m_store = store;
    if (m_engine)
        addThumbnails();
}

void WindowManager::addThumbnails()
{
    if (!m_store || m_thumbnailsAdded)
        return;
    m_engine->addImageProvider(ThumbnailProvider::providerId(), new ThumbnailProvider(*m_store));
    m_thumbnailsAdded = true;
}

void WindowManager::chooseSceneGraph()
{
    // The windows are small (the popover is 360 px wide) and mostly text: Qt Quick's software
    // renderer draws them as fast as OpenGL, without mapping a GL driver (on a desktop without a
    // GPU driver, Mesa's llvmpipe and LLVM: ~90 MiB) or compiling shaders on the first frame.
    // QT_QUICK_BACKEND still chooses another.
    static bool chosen = false;
    if (chosen)
        return;
    chosen = true;
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") && qEnvironmentVariableIsEmpty("QMLSCENE_DEVICE"))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

bool WindowManager::drawsInSoftware(QQuickWindow& window)
{
    // QQuickWindow::graphicsApi() names only the RHI's APIs; the adaptation the window was made
    // with says which one draws it.
    const QSGRendererInterface* renderer = window.rendererInterface();
    return renderer && renderer->graphicsApi() == QSGRendererInterface::Software;
}

void WindowManager::chooseControlsStyle()
{
    // Fusion, named rather than left to the platform's choice, so every desktop gets the same
    // controls, drawn with the desktop's palette and fonts. The Basic style alone would load less
    // and paint its controls with fewer items, but its controls (header buttons, tabs, fields)
    // look unfinished beside the rest of the desktop; the window built ahead and drawn while
    // hidden already keeps the first opening within its goal with Fusion.
    static bool chosen = false;
    if (chosen)
        return;
    chosen = true;
    if (qEnvironmentVariableIsEmpty("QT_QUICK_CONTROLS_STYLE"))
        QQuickStyle::setStyle(QStringLiteral("Fusion"));
}

void WindowManager::ensureEngine()
{
    if (m_engine)
        return;
    // What the worker is loading is not loaded twice at once (the call takes it over when the worker
    // has not begun yet).
    if (m_warming.isRunning())
        m_warming.waitForFinished();
    chooseSceneGraph();
    chooseControlsStyle();
    volatile auto registration = &qml_register_types_Larkspan;
    Q_UNUSED(registration);
    m_engine = std::make_unique<QQmlApplicationEngine>();
    m_slices = std::make_unique<Slices>();
    m_engine->setIncubationController(m_slices.get());
    m_engine->addImageProvider(SymbolIcons::providerId(), new SymbolIcons);
    m_engine->addImageProvider(IconProvider::providerId(), new IconProvider);
    addThumbnails();
    Q_EMIT engineCreated(m_engine.get());
}

QQmlEngine& WindowManager::engine()
{
    ensureEngine();
    return *m_engine;
}

QQuickWindow* WindowManager::createWindow(const QString& file, const QVariantMap& properties)
{
    ensureEngine();
    QQmlComponent component(m_engine.get(), QUrl(moduleUrl(file)));
    QObject* root = component.isReady() ? component.createWithInitialProperties(properties) : nullptr;
    return adopt(root, file, component.errorString());
}

void WindowManager::createWindowSoon(const QString& file, const QVariantMap& properties, QObject* context,
                                     std::function<void(QQuickWindow*)> done)
{
    auto* building = new Building(*this, file, properties, context, std::move(done));
    m_building.append(building);
    if (!m_engine) {
        warmUp();
        return;
    }
    load(building);
}

void WindowManager::warmUp()
{
    if (m_warmingStarted) {
        // Loaded before (its windows were abandoned before the engine was made): on to the engine.
        if (!m_warming.isRunning())
            QTimer::singleShot(0, this, &WindowManager::warmedUp);
        return;
    }
    m_warmingStarted = true;
    // Gathered here: the application's and the platform's fonts are read on the main thread.
    m_warming.setFuture(
        QtConcurrent::run(&m_warmingThread, [fonts = WindowWarmUp::windowFonts()] { WindowWarmUp::run(fonts); }));
}

void WindowManager::warmedUp()
{
    if (!isBuilding())
        return;
    // The main thread's own font engines and glyphs, one font a pass, then the engine on a pass,
    // the windows' files on the next: each holds the main thread once.
    if (m_fontsToDraw.isEmpty() && !m_fontsDrawn) {
        m_fontsToDraw = WindowWarmUp::windowFonts();
        m_fontsDrawn = true;
    }
    if (!m_fontsToDraw.isEmpty()) {
        WindowWarmUp::draw(m_fontsToDraw.takeFirst());
        QTimer::singleShot(0, this, &WindowManager::warmedUp);
        return;
    }
    ensureEngine();
    QTimer::singleShot(0, this, [this] {
        for (Building* building : QList<Building*>(m_building))
            if (!building->ended && !building->component)
                load(building);
    });
}

void WindowManager::load(Building* building)
{
    building->component =
        std::make_unique<QQmlComponent>(m_engine.get(), QUrl(moduleUrl(building->file)), QQmlComponent::Asynchronous);
    if (building->component->isLoading()) {
        connect(building->component.get(), &QQmlComponent::statusChanged, this, [this, building] {
            if (!building->component->isLoading())
                incubate(building);
        });
        return;
    }
    incubate(building);
}

void WindowManager::incubate(Building* building)
{
    if (building->incubating || building->ended)
        return;
    QQmlComponent& component = *building->component;
    if (!component.isReady()) {
        built(building, nullptr, component.errorString());
        return;
    }
    building->incubating = true;
    building->setInitialProperties(building->properties);
    component.create(*building);
}

void WindowManager::built(Building* building, QObject* root, const QString& errors)
{
    if (building->ended)
        return;
    building->ended = true;
    QQuickWindow* window = adopt(root, building->file, errors);
    // The incubator cannot go inside its own report: from the event loop (or with the manager).
    QTimer::singleShot(0, this, [this, building] {
        m_building.removeOne(building);
        delete building;
    });
    if (!building->context) {
        destroyWindow(window);
        return;
    }
    if (building->done)
        building->done(window);
}

void WindowManager::finishWindows()
{
    for (Building* building : QList<Building*>(m_building)) {
        if (building->ended)
            continue;
        if (!building->component || building->component->isLoading()) {
            // Asked for now: the engine is made and the file compiled on this thread.
            if (building->component)
                building->component->disconnect(this);
            ensureEngine();
            building->component = std::make_unique<QQmlComponent>(m_engine.get(), QUrl(moduleUrl(building->file)));
        }
        incubate(building);
        if (!building->ended)
            building->forceCompletion();
    }
}

void WindowManager::abandonWindows(const QObject* context)
{
    for (Building* building : std::as_const(m_building)) {
        if (building->ended || building->context != context)
            continue;
        building->ended = true;
        building->clear();
        building->component.reset();
        QTimer::singleShot(0, this, [this, building] {
            m_building.removeOne(building);
            delete building;
        });
    }
}

bool WindowManager::isBuilding() const
{
    return std::any_of(m_building.begin(), m_building.end(), [](const Building* building) { return !building->ended; });
}

void WindowManager::drawWhileMaking(QQuickWindow* window, QObject* context, std::function<void()> done)
{
    ensureEngine();
    const QPointer<QQuickWindow> drawn(window);
    const QPointer<QObject> waiting(context);
    m_slices->setBetween([drawn, waiting, done = std::move(done)](bool last) {
        if (drawn && !drawn->isVisible() && drawsInSoftware(*drawn))
            drawn->grabWindow();
        // On a pass of its own: what it does is not added to this draw.
        if (last && waiting && done)
            QTimer::singleShot(0, waiting, done);
    });
}

void WindowManager::stopDrawing()
{
    if (m_slices)
        m_slices->clearBetween();
}

QQuickWindow* WindowManager::adopt(QObject* root, const QString& file, const QString& errors)
{
    auto* window = qobject_cast<QQuickWindow*>(root);
    if (!window) {
        const QString failure =
            QStringLiteral("The window ") + file + QStringLiteral(" could not be built: ") + errors.trimmed();
        // A fault of the program's own QML: said where a developer looks too.
        std::fprintf(stderr, "larkspan: %s\n", qPrintable(failure));
        if (m_log)
            m_log->record(failure);
        delete root;
        return nullptr;
    }
    QQmlEngine::setObjectOwnership(window, QQmlEngine::CppOwnership);
    m_windows.append(window);
    return window;
}

void WindowManager::releaseListRows(QQuickWindow* window)
{
    // Qt Quick keeps the rows of a list in a hidden part (a closed drop-down's or picker's, a
    // pane that does not show) until the list goes. Destroyed with the window, such a row is taken
    // out of its list while it is half destroyed, which shows it again for a moment, and its parts
    // then tell the half-destroyed row that they show: a crash. Emptied first, each list lets its
    // rows go while everything still stands.
    // Emptying one list may destroy others (a row's own lists, a loader's item that follows it).
    QList<QPointer<QQuickItem>> lists;
    for (QQuickItem* item : window->findChildren<QQuickItem*>()) {
        if (item->inherits("QQuickItemView") || item->inherits("QQuickRepeater"))
            lists.append(item);
    }
    for (const QPointer<QQuickItem>& list : std::as_const(lists)) {
        if (list)
            list->setProperty("model", QVariant());
    }
}

void WindowManager::destroyWindow(QQuickWindow* window)
{
    if (!window || !m_windows.removeOne(window))
        return;
    releaseListRows(window);
    window->hide();
    window->deleteLater();
}

QList<QQuickWindow*> WindowManager::windows() const
{
    QList<QQuickWindow*> alive;
    for (const QPointer<QQuickWindow>& window : m_windows)
        if (window)
            alive.append(window.data());
    return alive;
}

} // namespace larkspan
