#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>

namespace larkspan {

class BarcodeModule;
class DocumentModule;
class ImportModule;
class NetworkModule;
class OcrModule;
class PamModule;
class SecretsModule;
class TextModule;

// A part of the program kept in a shared library of its own, liblarkspan-<name>.so, and opened the
// first time it is needed: the large third-party libraries behind rarely used features (text
// recognition, PDF, importers, the password check, saving to the Secret Service …) then cost nothing at start-up. The
// file is looked for next to the program (the build tree), then in the installed library folder; only absolute paths
// are ever opened. See modules/ModuleEntry.h for what a module exports.
class OptionalModule {
public:
    // Whether an interface handed to provide() under the module's name stands in for the file.
    enum class Source { files, providedFirst };

    // `entry` is the module's exported function (larkspan_<name>_module).
    OptionalModule(QString name, QString entry, QStringList directories = standardDirectories(),
                   Source source = Source::files);
    OptionalModule(const OptionalModule&) = delete;
    OptionalModule& operator=(const OptionalModule&) = delete;

    // The module's interface, or nullptr when it is not available: no such file, a file that does not
    // open, or one of another build. Opens it on the first call only (the reason it failed is logged
    // then); every later call, from any thread, answers the same without looking again.
    void* interface();
    template <class Interface> Interface* as() { return static_cast<Interface*>(interface()); }

    // Why interface() is nullptr, for the log and the user (opens the module if not tried yet).
    QString error();
    QString fileName() const { return QStringLiteral("liblarkspan-%1.so").arg(m_name); }
    // The file that was opened; empty unless it was (opens the module if not tried yet).
    QString path();
    // How many times the module was looked for: 0 before the first use, 1 after.
    int attempts() const { return m_attempts.load(); }

    // Next to the program, then the installed library folder (<libdir>/larkspan).
    static QStringList standardDirectories();
    // The folder of the running program (absolute; empty when it cannot be told).
    static QString programDirectory();

    // An interface built into the program itself instead of a file (the test programs link the
    // modules' code); used by the program's modules (Modules below) of that name.
    static void provide(const QString& name, void* interface);

private:
    void open();

    const QString m_name;
    const QString m_entry;
    const QStringList m_directories;
    const Source m_source;
    std::once_flag m_once;
    std::atomic<int> m_attempts{0};
    void* m_interface = nullptr;
    QString m_error;
    QString m_path;
};

// The program's modules, one of each, opened on first use. nullptr when not available; the
// reason is problem(): a sentence for the user.
namespace Modules {

OptionalModule& ocrModule();
OptionalModule& barcodeModule();
OptionalModule& documentsModule();
OptionalModule& importModule();
OptionalModule& pamModule();
OptionalModule& secretsModule();
OptionalModule& textModule();
OptionalModule& networkModule();

OcrModule* ocr();
BarcodeModule* barcode();
DocumentModule* documents();
ImportModule* importers();
PamModule* pam();
SecretsModule* secrets();
TextModule* text();
NetworkModule* network();

// "<feature> is not available (liblarkspan-<name>.so is missing)." and the like.
QString problem(OptionalModule& module, const QString& feature);

} // namespace Modules

} // namespace larkspan
