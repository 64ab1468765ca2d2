#include "window/WindowsLoader.h"

#include "pasting/PasteHUD.h"
#include "support/EventLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QLoggingCategory>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <cstdio>
#include <dlfcn.h>

namespace larkspan {
namespace {
Q_LOGGING_CATEGORY(lcWindows, "larkspan.window", QtInfoMsg)
} // namespace

WindowsLoader::WindowsLoader(QString library, EventLog* log, QObject* parent)
    : QObject(parent), m_library(std::move(library))
{
    m_setup.log = log;
    m_idle.setSingleShot(true);
    connect(&m_idle, &QTimer::timeout, this, &WindowsLoader::preloadLibrary);
}

// The windows go with the loader at the latest; closeWindows() ends them earlier, while what they
// show still exists.
WindowsLoader::~WindowsLoader() = default;

QString WindowsLoader::libraryPath(const QString& programDir, const QString& installedBinDir,
                                   const QString& installedLibraryDir)
{
    const auto canonical = [](const QString& dir) {
        const QString resolved = QFileInfo(dir).canonicalFilePath();
        return resolved.isEmpty() ? QDir::cleanPath(QDir(dir).absolutePath()) : resolved;
    };
    const QString name = QString::fromLatin1(kWindowsLibraryName);
    const QString program = canonical(programDir);
    if (!installedBinDir.isEmpty() && !installedLibraryDir.isEmpty() && program == canonical(installedBinDir))
        return QDir(QDir(installedLibraryDir).absolutePath()).filePath(name);
    return QDir(program).filePath(name);
}

QString WindowsLoader::standardLibraryPath()
{
    return libraryPath(QCoreApplication::applicationDirPath(), QStringLiteral(LARKSPAN_INSTALLED_BINDIR),
                       QStringLiteral(LARKSPAN_INSTALLED_LIBDIR "/larkspan"));
}

void WindowsLoader::setStore(ClipboardStore* store)
{
    m_setup.store = store;
}

void WindowsLoader::setPasteNotice(PasteHUD& hud)
{
    m_setup.pasteHUD = &hud;
    if (m_windows) {
        m_windows->followPasteNotice();
        return;
    }
    // The first notice that shows loads the windows; from then on their notice window follows the
    // notice (it shows the one that is up).
    auto* first = new QObject(this);
    connect(&hud, &PasteHUD::changed, first, [this, first, &hud] {
        if (!hud.isVisible())
            return;
        delete first;
        windows();
    });
}

void WindowsLoader::setPopover(PopoverController& controller, LockManager& lock, QVariantMap properties,
                               PopoverAnchors& anchors)
{
    Q_ASSERT(!m_setup.popover); // the library made its popover over the first
    m_setup.popover = &controller;
    m_setup.lock = &lock;
    m_setup.popoverProperties = std::move(properties);
    m_setup.anchors = &anchors;
}

Windows* WindowsLoader::windows()
{
    if (!m_windows && !m_tried && !m_closed)
        load();
    return m_closed ? nullptr : m_windows.get();
}

void WindowsLoader::load()
{
    m_tried = true;
    QElapsedTimer clock;
    clock.start();
    // Exactly this file (an absolute path: no search, no other names tried), never unloaded: the
    // QML types and resources it registers stay in Qt's tables for the process's life. Every symbol
    // is bound at once, so a library that does not fit this program fails here, naming what is
    // missing, not at some later call.
    QString problem;
    if (!QFileInfo(m_library).isAbsolute()) {
        problem = QStringLiteral("its path is not absolute: ") + m_library;
    } else if (void* handle = ::dlopen(QFile::encodeName(m_library).constData(), RTLD_NOW | RTLD_LOCAL); !handle) {
        const char* reason = ::dlerror();
        problem = reason ? QString::fromLocal8Bit(reason) : QStringLiteral("cannot open ") + m_library;
    } else if (auto make = reinterpret_cast<MakeWindowsFunction>(::dlsym(handle, kMakeWindowsSymbol)); !make) {
        problem = m_library + QStringLiteral(" has no entry point ") + QString::fromLatin1(kMakeWindowsSymbol);
        ::dlclose(handle);
    } else {
        m_windows.reset(make(kWindowsInterfaceRevision, &m_setup));
        if (!m_windows) {
            problem = m_library + QStringLiteral(" was built for another version of the program");
            ::dlclose(handle);
        }
    }
    if (!problem.isEmpty()) {
        m_failure = QStringLiteral("The windows could not be loaded, so none can open: ") + problem;
        std::fprintf(stderr, "larkspan: %s\n", qPrintable(m_failure));
        if (m_setup.log)
            m_setup.log->record(m_failure);
        return;
    }
    qCDebug(lcWindows) << "the windows' library" << m_library << "loaded in" << clock.elapsed() << "ms";
    if (m_setup.pasteHUD)
        m_windows->followPasteNotice();
}

void WindowsLoader::prepareWhenIdle(int afterMs)
{
    if (m_closed || m_preparing)
        return;
    m_preparing = true;
    m_idle.start(afterMs);
}

void WindowsLoader::preloadLibrary()
{
    if (m_closed || m_tried) {
        preparePopover();
        return;
    }
    // Mapping the library and Qt Quick's below it and binding their symbols is the bulk of the
    // first load: done on a worker, the main thread's dlopen() then finds it all in place. The
    // handle is kept (the library is never unloaded).
    auto* mapped = new QFutureWatcher<void>(this);
    connect(mapped, &QFutureWatcher<void>::finished, this, [this, mapped] {
        mapped->deleteLater();
        if (!m_closed && !m_tried)
            load();
        preparePopover();
    });
    const QByteArray path = QFile::encodeName(m_library);
    mapped->setFuture(QtConcurrent::run([path] {
        if (QFileInfo(QFile::decodeName(path)).isAbsolute())
            ::dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    }));
}

void WindowsLoader::preparePopover()
{
    if (m_closed || !m_windows || !m_setup.popover) {
        m_preparing = false;
        Q_EMIT prepared(false);
        return;
    }
    QPointer<WindowsLoader> self(this);
    m_windows->preparePopover([self](bool built) {
        if (!self)
            return;
        self->m_preparing = false;
        qCDebug(lcWindows) << (built ? "the popover's window was built ahead" : "the popover's window was not built");
        Q_EMIT self->prepared(built);
    });
}

void WindowsLoader::closeWindows()
{
    m_idle.stop();
    m_closed = true;
    m_windows.reset();
}

void WindowsLoader::later(std::function<void()> call)
{
    QTimer::singleShot(0, this, std::move(call));
}

QFuture<QImage> WindowsLoader::selectScreenRegion()
{
    if (Windows* made = windows())
        return made->selectScreenRegion();
    return QtFuture::makeReadyFuture(QImage());
}

void WindowsLoader::askFields(const QStringList& names,
                              std::function<void(std::optional<QHash<QString, QString>>)> done)
{
    if (Windows* made = windows()) {
        made->askSnippetFields(names, std::move(done));
        return;
    }
    later([done = std::move(done)] {
        if (done)
            done(std::nullopt);
    });
}

void WindowsLoader::announce(const QString& text)
{
    if (m_windows && !m_closed)
        m_windows->announce(text);
}

void WindowsLoader::LazyPrompter::ask(const Alert& alert, Answer answer)
{
    if (Windows* made = m_loader.windows()) {
        made->prompter().ask(alert, std::move(answer));
        return;
    }
    m_loader.later([answer = std::move(answer)] {
        if (answer)
            answer(-1);
    });
}

void WindowsLoader::LazyPrompter::askWithChoice(const Alert& alert, const Choice& choice, ChoiceAnswer answer)
{
    if (Windows* made = m_loader.windows()) {
        made->prompter().askWithChoice(alert, choice, std::move(answer));
        return;
    }
    m_loader.later([answer = std::move(answer)] {
        if (answer)
            answer(Chosen{});
    });
}

Prompter::Close WindowsLoader::LazyPrompter::askClosable(const Alert& alert, Answer answer)
{
    if (Windows* made = m_loader.windows())
        return made->prompter().askClosable(alert, std::move(answer));
    // Prompter's own closable form over ask(): answered -1 from the event loop, or at once by
    // closing, once either way.
    return Prompter::askClosable(alert, std::move(answer));
}

Prompter::Close WindowsLoader::LazyPrompter::askWithChoiceClosable(const Alert& alert, const Choice& choice,
                                                                   ChoiceAnswer answer)
{
    if (Windows* made = m_loader.windows())
        return made->prompter().askWithChoiceClosable(alert, choice, std::move(answer));
    return Prompter::askWithChoiceClosable(alert, choice, std::move(answer));
}

bool WindowsLoader::LazyPopover::isShown() const
{
    if (!m_loader.m_windows || m_loader.m_closed)
        return false;
    PopoverWindow* window = m_loader.m_windows->popover();
    return window && window->isShown();
}

void WindowsLoader::LazyPopover::show(bool nearCursor)
{
    if (Windows* made = m_loader.windows())
        if (PopoverWindow* window = made->popover())
            window->show(nearCursor);
}

void WindowsLoader::LazyPopover::close()
{
    if (!m_loader.m_windows || m_loader.m_closed)
        return;
    if (PopoverWindow* window = m_loader.m_windows->popover())
        window->close();
}

} // namespace larkspan
