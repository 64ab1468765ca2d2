/*
 * Opens shared libraries on demand and hands out the interface pointer that each one's entry
 * function returns. An OptionalModule does its search once, in open(), and keeps either an
 * interface or an error text; interface(), error() and path() all pass through that one step. A
 * process-wide registry, filled by provide(), can stand in for the file. The Modules functions at
 * the end hold one lazily built object per module and cast its pointer to the module's type.
 */
#include "support/OptionalModule.h"

#include "modules/ModuleEntry.h"
#include "support/Logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

namespace larkspan {

namespace {

struct Provided {
    std::mutex lock;
    QHash<QString, void*> interfaces;
};

// Built on the first call, so provide() also works from the initializer of a static object. The
// registry stores bare pointers and does not delete them.
Provided& provided()
{
    static Provided registry;
    return registry;
}

using Entry = void* (*)(int);

} // namespace

OptionalModule::OptionalModule(QString name, QString entry, QStringList directories, Source source)
    : m_name(std::move(name)), m_entry(std::move(entry)), m_directories(std::move(directories)), m_source(source)
{ }

void* OptionalModule::interface()
{
    // Threads arriving during the first call wait until open() has finished, which is why the
    // fields it sets can be read afterwards without a lock.
    std::call_once(m_once, [this] { open(); });
    return m_interface;
}

QString OptionalModule::error()
{
    interface();
    return m_error;
}

QString OptionalModule::path()
{
    interface();
    return m_path;
}

void OptionalModule::open()
{
    m_attempts.fetch_add(1);
    if (m_source == Source::providedFirst) {
        Provided& registry = provided();
        std::lock_guard guard(registry.lock);
        // A name that was not provided gives nullptr here, and the search goes on to the files.
        // After a hit, both path() and error() stay empty.
        if (void* built = registry.interfaces.value(m_name)) {
            m_interface = built;
            return;
        }
    }
    const QString file = fileName();
    QString path;
    for (const QString& directory : m_directories) {
        // A relative folder would depend on the current working directory, so it is skipped.
        if (directory.isEmpty() || !QDir::isAbsolutePath(directory))
            continue;
        const QString candidate = QDir::cleanPath(directory + QLatin1Char('/') + file);
        // The first folder that has the file decides: if that file then fails to open, later
        // folders are not tried.
        if (QFileInfo(candidate).isFile()) {
            path = candidate;
            break;
        }
    }
    if (path.isEmpty()) {
        m_error = QStringLiteral("%1 is missing").arg(file);
        qCWarning(lcModules).noquote() << "module" << m_name << "not available:" << file << "is in none of"
                                       << m_directories.join(QStringLiteral(", "));
        return;
    }
    // Never closed: what it made (threads, caches) may live until the process ends.
    void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    // RTLD_NOW resolves the library's symbols while it loads, so a missing function shows up here
    // and not in the middle of a later call.
    if (!handle) {
        const char* why = dlerror();
        m_error = QStringLiteral("%1 could not be opened").arg(file);
        qCWarning(lcModules).noquote() << "module" << m_name << "not available:" << path
                                       << "does not open:" << (why ? QString::fromLocal8Bit(why) : QString());
        return;
    }
    // A missing entry function and one that returns nullptr for this version number end in the
    // same error text; only the log tells them apart.
    const auto entry = reinterpret_cast<Entry>(dlsym(handle, m_entry.toLatin1().constData()));
    void* interface = entry ? entry(LARKSPAN_MODULE_VERSION) : nullptr;
    if (!interface) {
        m_error = QStringLiteral("%1 belongs to another version of Larkspan").arg(file);
        qCWarning(lcModules).noquote() << "module" << m_name << "not available:" << path
                                       << (entry ? "is of another version" : "has no entry point") << m_entry;
        // Closing is possible on this path because no interface has been handed out.
        dlclose(handle);
        return;
    }
    m_path = path;
    m_interface = interface;
    qCDebug(lcModules).noquote() << "module" << m_name << "opened from" << path;
}

QString OptionalModule::programDirectory()
{
    char buffer[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0)
        return {};
    // readlink() writes no terminating zero, so the length it returned marks the end of the path.
    const QString program = QFile::decodeName(QByteArray(buffer, qsizetype(length)));
    return QDir::isAbsolutePath(program) ? QFileInfo(program).absolutePath() : QString();
}

QStringList OptionalModule::standardDirectories()
{
    QStringList directories;
    const QString program = programDirectory();
    if (!program.isEmpty())
        directories << program;
    directories << QStringLiteral(LARKSPAN_MODULE_DIR);
    return directories;
}

// Must be called before the module of that name is first used: open() looks in the registry only
// once, and a later entry has no effect on that module.
void OptionalModule::provide(const QString& name, void* interface)
{
    Provided& registry = provided();
    std::lock_guard guard(registry.lock);
    registry.interfaces.insert(name, interface);
}

namespace Modules {

namespace {

// A module of the program's own: larkspan_<name>_module in liblarkspan-<name>.so, in the standard
// folders, the one linked in (test programs) first.
OptionalModule standard(const QString& name)
{
    // The object can be neither copied nor moved; returning it directly constructs it in the
    // caller's static variable.
    return OptionalModule(name, QStringLiteral("larkspan_%1_module").arg(name), OptionalModule::standardDirectories(),
                          OptionalModule::Source::providedFirst);
}

} // namespace

// Calling this opens nothing; the library is looked for when interface(), error() or path() is
// first called on the result. The functions below work the same way.
OptionalModule& ocrModule()
{
    static OptionalModule module = standard(QStringLiteral("ocr"));
    return module;
}

OptionalModule& barcodeModule()
{
    static OptionalModule module = standard(QStringLiteral("barcode"));
    return module;
}

OptionalModule& documentsModule()
{
    static OptionalModule module = standard(QStringLiteral("documents"));
    return module;
}

OptionalModule& importModule()
{
    static OptionalModule module = standard(QStringLiteral("import"));
    return module;
}

OptionalModule& pamModule()
{
    static OptionalModule module = standard(QStringLiteral("pam"));
    return module;
}

OptionalModule& secretsModule()
{
    static OptionalModule module = standard(QStringLiteral("secrets"));
    return module;
}

OptionalModule& textModule()
{
    static OptionalModule module = standard(QStringLiteral("text"));
    return module;
}

OptionalModule& networkModule()
{
    static OptionalModule module = standard(QStringLiteral("network"));
    return module;
}

// The cast from void* is unchecked, so the module's entry function must return a pointer that was
// converted from exactly this interface type.
OcrModule* ocr()
{
    return ocrModule().as<OcrModule>();
}

BarcodeModule* barcode()
{
    return barcodeModule().as<BarcodeModule>();
}

DocumentModule* documents()
{
    return documentsModule().as<DocumentModule>();
}

ImportModule* importers()
{
    return importModule().as<ImportModule>();
}

PamModule* pam()
{
    return pamModule().as<PamModule>();
}

SecretsModule* secrets()
{
    return secretsModule().as<SecretsModule>();
}

TextModule* text()
{
    return textModule().as<TextModule>();
}

NetworkModule* network()
{
    return networkModule().as<NetworkModule>();
}

// Meant for a module whose interface is nullptr. For an available one error() is empty, and the
// parentheses would be too.
QString problem(OptionalModule& module, const QString& feature)
{
    return QStringLiteral("%1 is not available (%2).").arg(feature, module.error());
}

} // namespace Modules

} // namespace larkspan
