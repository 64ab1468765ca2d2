/*
 * Checks how a module is found, opened and shared. A test makes a temporary folder, usually with a
 * copy of the probe library in it, and gives OptionalModule a module name, an entry point and the
 * folders to search. Nothing is looked for until the interface is first asked for; that answer,
 * good or bad, is then kept, and the attempts and the probe's own call counter show it. The last
 * two tests open modules from the build folder instead and use the text and network modules
 * through their interfaces.
 */
#include "support/OptionalModule.h"

#include "modules/NetworkModule.h"
#include "modules/TextModule.h"

#include "common/TestEnv.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace larkspan;

namespace {

// The probe module's interface (tests/support/ProbeModule.cpp).
struct Probe {
    // Must keep the layout of the module's own Probe: the untyped pointer from the entry point is
    // cast to this type and read through it.
    int entryCalls = 0;
};

// A folder holding the probe module under the name liblarkspan-<name>.so.
class ModuleFolder {
public:
    // An empty name leaves the folder empty, for tests that need a module to be missing or that
    // write a file of their own.
    explicit ModuleFolder(const QString& name = QStringLiteral("probe"))
    {
        if (!name.isEmpty())
            QFile::copy(QStringLiteral(PROBE_MODULE), file(name));
    }
    QString path() const { return m_dir.path(); }
    QString file(const QString& name) const { return m_dir.path() + QStringLiteral("/liblarkspan-%1.so").arg(name); }

private:
    // Deletes the folder and its files when the ModuleFolder goes, so the tests declare it before
    // the OptionalModule that searches it.
    QTemporaryDir m_dir;
};

TEST(OptionalModuleTest, AMissingModuleIsUnavailableWithItsNameAndIsLookedForOnce)
{
    ModuleFolder empty(QString{});
    OptionalModule module(QStringLiteral("absent"), QStringLiteral("larkspan_absent_module"), {empty.path()});
    // Making the object touches no file; the first call of interface() does the search.
    EXPECT_EQ(module.attempts(), 0);
    EXPECT_EQ(module.interface(), nullptr);
    EXPECT_EQ(module.error(), QStringLiteral("liblarkspan-absent.so is missing"));
    EXPECT_EQ(Modules::problem(module, QStringLiteral("Reading codes")),
              QStringLiteral("Reading codes is not available (liblarkspan-absent.so is missing)."));
    // Put in place afterwards, it is not looked for again: the answer stays.
    QFile::copy(QStringLiteral(PROBE_MODULE), empty.path() + QStringLiteral("/liblarkspan-absent.so"));
    EXPECT_EQ(module.interface(), nullptr);
    // Still one after two requests, because a failed search is remembered just as a successful one
    // is.
    EXPECT_EQ(module.attempts(), 1);
    EXPECT_TRUE(module.path().isEmpty());
}

TEST(OptionalModuleTest, FilesThatAreNoModuleOfThisBuildAreRefused)
{
    // The first two cases replace the file's contents, so opening it fails. The last two keep the
    // real probe and change the entry point: one name is not in the library, the other is there
    // but returns null. Both of these count as a module of another version.
    struct Case {
        const char* what;
        QString entry;
        QByteArray contents; // empty: the probe module itself
        QString error;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"not a library", QStringLiteral("larkspan_probe_module"), "\x7f" "ELF but nothing more",
         QStringLiteral("liblarkspan-probe.so could not be opened")},
        {"an empty file", QStringLiteral("larkspan_probe_module"), QByteArray(" "),
         QStringLiteral("liblarkspan-probe.so could not be opened")},
        {"no such entry point", QStringLiteral("larkspan_other_module"), {},
         QStringLiteral("liblarkspan-probe.so belongs to another version of Larkspan")},
        {"another version", QStringLiteral("larkspan_elder_module"), {},
         QStringLiteral("liblarkspan-probe.so belongs to another version of Larkspan")},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModuleFolder folder(c.contents.isEmpty() ? QStringLiteral("probe") : QString());
        // Empty contents select the real probe, which is why the case of an empty file writes a
        // single blank. For these cases the folder began empty, so the file written here is the
        // one found.
        if (!c.contents.isEmpty()) {
            QFile file(folder.file(QStringLiteral("probe")));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.contents);
        }
        OptionalModule module(QStringLiteral("probe"), c.entry, {folder.path()});
        EXPECT_EQ(module.interface(), nullptr);
        EXPECT_EQ(module.error(), c.error);
        // A refusal is final too: asking again gives null without a second attempt.
        EXPECT_EQ(module.interface(), nullptr);
        EXPECT_EQ(module.attempts(), 1);
    }
}

TEST(OptionalModuleTest, AModuleIsOpenedOnceFromTheFirstFolderThatHasIt)
{
    ModuleFolder first;
    ModuleFolder second;
    ModuleFolder empty(QString{});
    // The empty folder is passed over and the search stops at the first one with the file. The
    // copy in the second folder is there to show that order decides.
    OptionalModule module(QStringLiteral("probe"), QStringLiteral("larkspan_probe_module"),
                          {empty.path(), first.path(), second.path()});
    auto* probe = module.as<Probe>();
    ASSERT_NE(probe, nullptr);
    EXPECT_TRUE(module.error().isEmpty());
    EXPECT_EQ(module.path(), first.file(QStringLiteral("probe")));
    EXPECT_EQ(module.as<Probe>(), probe);
    // Two requests led to one call of the entry point. The counter lives in the opened library, so
    // it would show a second call even if the pointer stayed the same.
    EXPECT_EQ(probe->entryCalls, 1);
    EXPECT_EQ(module.attempts(), 1);
}

TEST(OptionalModuleTest, ThreadsAskingAtOnceShareOneOpening)
{
    ModuleFolder folder;
    OptionalModule module(QStringLiteral("probe"), QStringLiteral("larkspan_probe_module"), {folder.path()});
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    // Holds the first answer that a thread stores, for the others to compare theirs with.
    std::atomic<void*> seen{nullptr};
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            void* answer = module.interface();
            void* expected = nullptr;
            // The exchange succeeds while nothing is stored yet. Otherwise it fails and puts the
            // stored pointer into expected, so a thread that got B after A was stored compares A
            // with B and counts a mismatch. A thread that also got A counts nothing.
            if (!seen.compare_exchange_strong(expected, answer) && expected != answer)
                ++mismatches;
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // Eight null answers would agree with each other as well, so agreement alone is not enough.
    // The check must also come before the pointer is used below.
    ASSERT_NE(seen.load(), nullptr);
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(module.attempts(), 1);
    EXPECT_EQ(static_cast<Probe*>(seen.load())->entryCalls, 1);
}

TEST(OptionalModuleTest, AProvidedInterfaceStandsInForTheFileOnlyWhereAskedFor)
{
    // Static because provide() is given just the address and the test does not take it back, so
    // the object has to outlast the test.
    static Probe builtIn;
    OptionalModule::provide(QStringLiteral("linked-in"), &builtIn);
    ModuleFolder empty(QString{});
    OptionalModule program(QStringLiteral("linked-in"), QStringLiteral("larkspan_linked_in_module"), {empty.path()},
                           OptionalModule::Source::providedFirst);
    EXPECT_EQ(program.as<Probe>(), &builtIn);
    EXPECT_TRUE(program.error().isEmpty());
    // Taking the provided interface counts as the one attempt, although no file was opened.
    EXPECT_EQ(program.attempts(), 1);
    // Without providedFirst the same name is looked for in the folders alone, so the interface
    // registered above does not hide a missing file.
    OptionalModule files(QStringLiteral("linked-in"), QStringLiteral("larkspan_linked_in_module"), {empty.path()});
    EXPECT_EQ(files.interface(), nullptr);
    EXPECT_EQ(files.error(), QStringLiteral("liblarkspan-linked-in.so is missing"));
}

TEST(OptionalModuleTest, OnlyAbsoluteFoldersAreSearched)
{
    ModuleFolder folder;
    const QString cwd = QDir::currentPath();
    // The probe now lies in the working folder, so "." or an empty folder name would find it if
    // relative folders were searched. "Missing" therefore means that they were skipped.
    ASSERT_TRUE(QDir::setCurrent(folder.path()));
    OptionalModule module(QStringLiteral("probe"), QStringLiteral("larkspan_probe_module"),
                          {QStringLiteral("."), QString()});
    EXPECT_EQ(module.interface(), nullptr);
    EXPECT_EQ(module.error(), QStringLiteral("liblarkspan-probe.so is missing"));
    // The working folder belongs to the whole process, so it is put back for later tests. The
    // checks above use EXPECT, which lets the test go on to this line after a failure.
    QDir::setCurrent(cwd);
}

TEST(OptionalModuleTest, TheProgramsFolderComesBeforeTheInstalledOne)
{
    const QStringList directories = OptionalModule::standardDirectories();
    ASSERT_EQ(directories.size(), 2);
    EXPECT_EQ(directories.first(), QFileInfo(QCoreApplication::applicationFilePath()).absolutePath());
    EXPECT_TRUE(QDir::isAbsolutePath(directories.last()));
    EXPECT_TRUE(directories.last().endsWith(QStringLiteral("/larkspan")));
}

// The modules the build made open as the program opens them (self-contained, of this build).
TEST(OptionalModuleTest, TheBuiltModulesOpen)
{
    // The modules must have been built before this test runs, since they are opened from the
    // build's own folder.
    const QString folder = QStringLiteral(LARKSPAN_BINARY_DIR "/src");
    for (const char* name : {"ocr", "barcode", "documents", "import", "pam", "secrets", "text", "network"}) {
        SCOPED_TRACE(name);
        OptionalModule module(QString::fromLatin1(name), QStringLiteral("larkspan_%1_module").arg(QLatin1String(name)),
                              {folder});
        EXPECT_NE(module.interface(), nullptr) << qPrintable(module.error());
        EXPECT_EQ(module.path(), folder + QStringLiteral("/liblarkspan-%1.so").arg(QLatin1String(name)));
    }
    // And one of them answers through its interface.
    OptionalModule text(QStringLiteral("text"), QStringLiteral("larkspan_text_module"), {folder});
    auto* module = text.as<TextModule>();
    ASSERT_NE(module, nullptr);
    EXPECT_TRUE(module->phoneRegions().contains(QStringLiteral("US")));
    const QByteArray utf8 = "Call +1 650-253-0000 today";
    // The number carries its country code after the plus sign, so it is found although the region
    // passed is not US.
    const QList<TextModule::PhoneMatch> phones = module->findPhones(utf8, "ZZ");
    ASSERT_EQ(phones.size(), 1);
    // Start and length count bytes of the UTF-8 text, not characters, so the match is cut out of
    // the byte array.
    EXPECT_EQ(utf8.mid(phones[0].start, phones[0].length), QByteArray("+1 650-253-0000"));
}

// The network module from its file fetches a document, within the limit or not at all.
TEST(OptionalModuleTest, TheBuiltNetworkModuleFetches)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString path = home.filePath(QStringLiteral("feed.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"payload\": \"\"}");
    file.close();

    OptionalModule network(QStringLiteral("network"), QStringLiteral("larkspan_network_module"),
                           {QStringLiteral(LARKSPAN_BINARY_DIR "/src")});
    auto* module = network.as<NetworkModule>();
    ASSERT_NE(module, nullptr) << qPrintable(network.error());
    using Result = NetworkModule::Download::Result;
    // The document has 15 bytes. A limit of 1000 lets it through whole, while a limit of 5 gives
    // tooLarge with an empty body and not the first five bytes. A missing file gives failed, also
    // with an empty body.
    const struct {
        QString file;
        qint64 limit;
        Result result;
        QByteArray body;
    } cases[] = {
        {path, 1000, Result::done, "{\"payload\": \"\"}"},
        {path, 5, Result::tooLarge, {}},
        {home.filePath(QStringLiteral("missing.json")), 1000, Result::failed, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString() + " limit " + std::to_string(c.limit));
        // Stays empty until the callback runs, which tells an answer that has not come yet from a
        // failed download.
        std::optional<NetworkModule::Download> got;
        module->get(QUrl::fromLocalFile(c.file), 10000, c.limit, [&got](NetworkModule::Download d) { got = d; });
        // The answer may come after get() has returned, so the test waits up to ten seconds for it
        // before it reads the result.
        ASSERT_TRUE(test::waitUntil([&] { return got.has_value(); }, 10000));
        EXPECT_EQ(got->result, c.result);
        EXPECT_EQ(got->body, c.body);
    }
}

} // namespace
