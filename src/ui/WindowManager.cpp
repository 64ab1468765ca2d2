#include "ui/WindowManager.h"

#include "support/EventLog.h"
#include "ui/IconProvider.h"
#include "ui/SymbolIcons.h"
#include "ui/ThumbnailProvider.h"

#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QUrl>

#include <cstdio>

// Generated with the module: registers its C++ types. Naming it keeps the registration in the
// program when the module's library is linked statically.
void qml_register_types_Larkspan();

namespace larkspan {

WindowManager::WindowManager(EventLog* log, QObject* parent) : QObject(parent), m_log(log) { }

WindowManager::~WindowManager()
{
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

void WindowManager::ensureEngine()
{
    if (m_engine)
        return;
    volatile auto registration = &qml_register_types_Larkspan;
    Q_UNUSED(registration);
    m_engine = std::make_unique<QQmlApplicationEngine>();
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
    auto* window = qobject_cast<QQuickWindow*>(root);
    if (!window) {
        const QString failure = QStringLiteral("The window ") + file + QStringLiteral(" could not be built: ")
                                + component.errorString().trimmed();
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

void WindowManager::destroyWindow(QQuickWindow* window)
{
    if (!window || !m_windows.removeOne(window))
        return;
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
