// The program's side of the windows' library: where it is looked for, what happens when it cannot
// be loaded (logged once, every question answered as closed), and the real library loaded the
// program's way (this test program exports its symbols and holds the layers below the windows
// whole, as larkspan does, and links no Qt Quick): nothing of Qt Quick is mapped until the first
// window is wanted, then the library's QML module builds the paste notice and the dialogs.
#include "pasting/PasteHUD.h"
#include "support/EventLog.h"
#include "window/WindowsLoader.h"

#include "common/TestEnv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLibrary>
#include <QLibraryInfo>
#include <QTemporaryDir>
#include <QWindow>

#include <optional>

namespace larkspan::test {
namespace {

// Whether a file whose path contains `name` is mapped into this process.
bool mapped(const QString& name)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    return QString::fromUtf8(maps.readAll()).contains(name);
}

QList<QWindow*> visibleWindows()
{
    QList<QWindow*> shown;
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (window->isVisible())
            shown.append(window);
    return shown;
}

// The text of the item named `name` in a window of the QML module (empty when none).
QString itemText(QWindow* window, const QString& name)
{
    for (QObject* object : window->findChildren<QObject*>(name))
        if (const QVariant text = object->property("text"); text.isValid())
            return text.toString();
    return {};
}

const QString libraryFile = QStringLiteral(LARKSPAN_WINDOWS_LIBRARY);

Prompter::Alert alert(const QString& message, const QString& informativeText = {},
                      const QStringList& buttons = {QStringLiteral("OK")})
{
    Prompter::Alert made;
    made.message = message;
    made.informativeText = informativeText;
    made.buttons = buttons;
    return made;
}

TEST(WindowsLoader, LooksBesideTheProgramUnlessItRunsFromTheInstalledFolder)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString installedBin = root.filePath(QStringLiteral("prefix/bin"));
    const QString installedLib = root.filePath(QStringLiteral("prefix/lib/larkspan"));
    const QString build = root.filePath(QStringLiteral("checkout/build/src"));
    ASSERT_TRUE(QDir().mkpath(installedBin));
    ASSERT_TRUE(QDir().mkpath(build));
    const QString linked = root.filePath(QStringLiteral("bin-link"));
    ASSERT_TRUE(QFile::link(installedBin, linked));
    const QString name = QStringLiteral("/liblarkspan-windows.so");
    const QString canonicalBuild = QFileInfo(build).canonicalFilePath();

    struct Case {
        const char* what;
        QString programDir, installedBin, installedLib, expected;
    };
    const Case cases[] = {
        {"a build folder", build, installedBin, installedLib, canonicalBuild + name},
        {"the installed folder", installedBin, installedBin, installedLib, installedLib + name},
        {"the installed folder, spelled with a trailing slash and a dot", installedBin + QStringLiteral("/./"),
         installedBin, installedLib, installedLib + name},
        {"the installed folder through a link", linked, installedBin, installedLib, installedLib + name},
        {"no install folders configured", installedBin, QString(), QString(),
         QFileInfo(installedBin).canonicalFilePath() + name},
        {"a program folder that does not exist", root.filePath(QStringLiteral("gone/../gone2")), installedBin,
         installedLib, root.filePath(QStringLiteral("gone2")) + name},
    };
    for (const Case& c : cases) {
        const QString path = WindowsLoader::libraryPath(c.programDir, c.installedBin, c.installedLib);
        EXPECT_EQ(path, c.expected) << c.what;
        EXPECT_TRUE(QDir::isAbsolutePath(path)) << c.what;
    }
}

TEST(WindowsLoader, ALibraryThatCannotBeLoadedIsRecordedOnceAndEveryQuestionIsAnsweredAsClosed)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString notALibrary = folder.filePath(QStringLiteral("liblarkspan-windows.so"));
    {
        QFile file(notALibrary);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a shared library\n");
    }
    // A real library that lacks the entry point.
    const QString qtCore = QLibraryInfo::path(QLibraryInfo::LibrariesPath) + QStringLiteral("/libQt6Core.so.6");
    ASSERT_TRUE(QFile::exists(qtCore)) << qtCore.toStdString();

    struct Case {
        const char* what;
        QString library;
        QString reasonHas;
    };
    const Case cases[] = {
        {"missing", folder.filePath(QStringLiteral("gone/liblarkspan-windows.so")), QStringLiteral("gone")},
        {"not a library", notALibrary, notALibrary},
        {"no entry point", qtCore, QStringLiteral("larkspan_make_windows")},
        {"a relative path", QStringLiteral("liblarkspan-windows.so"), QStringLiteral("not absolute")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EventLog log(std::nullopt);
        WindowsLoader loader(c.library, &log);
        EXPECT_TRUE(loader.failure().isEmpty());

        std::optional<int> answer;
        int answers = 0;
        loader.prompter().ask(alert(QStringLiteral("Allow?"), {}, {QStringLiteral("Allow"), QStringLiteral("Deny")}),
                              [&](int button) {
                                  answer = button;
                                  ++answers;
                              });
        EXPECT_FALSE(answer.has_value()); // from the event loop, as a dialog would
        ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, -1);
        EXPECT_FALSE(loader.isLoaded());
        EXPECT_TRUE(loader.failure().contains(c.reasonHas)) << loader.failure().toStdString();

        std::optional<Prompter::Chosen> chosen;
        Prompter::Choice choice;
        choice.label = QStringLiteral("Which");
        choice.items = {QStringLiteral("a"), QStringLiteral("b")};
        loader.prompter().askWithChoice(alert(QStringLiteral("Pick")), choice,
                                        [&](const Prompter::Chosen& c) { chosen = c; });
        ASSERT_TRUE(waitUntil([&] { return chosen.has_value(); }));
        EXPECT_EQ(chosen->button, -1);

        int closedAnswers = 0;
        const Prompter::Close close = loader.prompter().askClosable(alert(QStringLiteral("Wait?")), [&](int button) {
            EXPECT_EQ(button, -1);
            ++closedAnswers;
        });
        close();
        close();
        QCoreApplication::processEvents();
        EXPECT_EQ(closedAnswers, 1);

        bool fieldsAnswered = false;
        loader.askFields({QStringLiteral("name")}, [&](std::optional<QHash<QString, QString>> values) {
            EXPECT_FALSE(values.has_value());
            fieldsAnswered = true;
        });
        EXPECT_TRUE(waitUntil([&] { return fieldsAnswered; }));

        const QFuture<QImage> picture = loader.selectScreenRegion();
        EXPECT_TRUE(picture.isFinished());
        EXPECT_TRUE(picture.result().isNull());

        loader.popover().show(true);
        EXPECT_FALSE(loader.popover().isShown());
        loader.popover().close();
        loader.announce(QStringLiteral("nobody hears this"));

        // Tried once, recorded once, however often a window was wanted.
        EXPECT_EQ(answers, 1);
        const QStringList lines = log.recent(EventLog::maxLines);
        EXPECT_EQ(lines.filter(QStringLiteral("could not be loaded")).size(), 1) << lines.join(u'\n').toStdString();
        EXPECT_FALSE(mapped(QStringLiteral("liblarkspan-windows")));
    }
}

TEST(WindowsLoader, LoadsTheLibraryWithTheFirstWindowAndItsModuleDrawsTheNoticeAndTheDialogs)
{
    ASSERT_TRUE(QFile::exists(libraryFile)) << libraryFile.toStdString();
    EventLog log(std::nullopt);
    WindowsLoader loader(libraryFile, &log);
    PasteHUD hud([](const QString&) {}, [](const QString&, const std::optional<QString>&) {}, [](const QByteArray&) {});
    loader.setPasteNotice(hud);

    // Nothing of Qt Quick while no window was wanted, the stand-ins set up and idle included.
    EXPECT_FALSE(loader.isLoaded());
    EXPECT_FALSE(loader.popover().isShown());
    loader.announce(QStringLiteral("before any window"));
    for (const char* library : {"libQt6Quick.so", "libQt6Qml.so", "liblarkspan-windows"})
        EXPECT_FALSE(mapped(QString::fromLatin1(library))) << library;

    // The first notice loads the library, whose window then shows that notice.
    hud.show(MaskedPasteInfo::plain(QStringLiteral("Pasted without formatting")), 30);
    ASSERT_TRUE(loader.isLoaded()) << loader.failure().toStdString();
    EXPECT_TRUE(loader.failure().isEmpty());
    for (const char* library : {"libQt6Quick.so", "libQt6Qml.so", "liblarkspan-windows"})
        EXPECT_TRUE(mapped(QString::fromLatin1(library))) << library;
    QWindow* notice = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        const QList<QWindow*> shown = visibleWindows();
        notice = shown.isEmpty() ? nullptr : shown.first();
        return notice != nullptr;
    }));
    EXPECT_EQ(itemText(notice, QStringLiteral("headline")), QStringLiteral("Pasted without formatting"));
    hud.hide();
    EXPECT_TRUE(waitUntil([&] { return visibleWindows().isEmpty(); }));

    // A dialog: the module's alert, with the question's texts; closing it answers -1 once and takes
    // it off the screen.
    int answers = 0;
    int answer = 0;
    const Prompter::Close close = loader.prompter().askClosable(
        alert(QStringLiteral("Replace the history?"), QStringLiteral("The entries go."), {QStringLiteral("Replace")}),
        [&](int button) {
            answer = button;
            ++answers;
        });
    QWindow* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        const QList<QWindow*> shown = visibleWindows();
        dialog = shown.isEmpty() ? nullptr : shown.first();
        return dialog != nullptr;
    }));
    EXPECT_EQ(itemText(dialog, QStringLiteral("message")), QStringLiteral("Replace the history?"));
    EXPECT_EQ(itemText(dialog, QStringLiteral("informativeText")), QStringLiteral("The entries go."));
    close();
    EXPECT_TRUE(waitUntil([&] { return answers == 1 && visibleWindows().isEmpty(); }));
    EXPECT_EQ(answer, -1);

    // A library of another interface revision is not used.
    QLibrary library(libraryFile);
    auto make = reinterpret_cast<MakeWindowsFunction>(library.resolve(kMakeWindowsSymbol));
    ASSERT_NE(make, nullptr);
    const WindowsSetup setup;
    EXPECT_EQ(make(kWindowsInterfaceRevision + 1, &setup), nullptr);

    // The snippet fields' dialog; closed with the windows (a question still open then is not
    // answered), after which nothing asks or loads again.
    loader.askFields({QStringLiteral("name")}, [](std::optional<QHash<QString, QString>>) {});
    ASSERT_TRUE(waitUntil([&] { return !visibleWindows().isEmpty(); }));
    loader.closeWindows();
    EXPECT_TRUE(visibleWindows().isEmpty());
    std::optional<int> late;
    loader.prompter().ask(alert(QStringLiteral("After the end?")), [&](int button) { late = button; });
    ASSERT_TRUE(waitUntil([&] { return late.has_value(); }));
    EXPECT_EQ(*late, -1);
    EXPECT_TRUE(visibleWindows().isEmpty());
    EXPECT_TRUE(log.recent(EventLog::maxLines).filter(QStringLiteral("could not be loaded")).isEmpty());
}

TEST(WindowsLoader, BuildingAheadLoadsTheLibraryFromTheEventLoopAndEndsOnce)
{
    ASSERT_TRUE(QFile::exists(libraryFile)) << libraryFile.toStdString();
    EventLog log(std::nullopt);
    WindowsLoader loader(libraryFile, &log);
    int prepared = 0;
    std::optional<bool> built;
    QObject::connect(&loader, &WindowsLoader::prepared, &loader, [&](bool made) {
        ++prepared;
        built = made;
    });
    // Nothing happens in the call; asking twice builds once.
    loader.prepareWhenIdle(0);
    loader.prepareWhenIdle(0);
    EXPECT_TRUE(loader.isPreparing());
    EXPECT_FALSE(loader.isLoaded());
    ASSERT_TRUE(waitUntil([&] { return prepared > 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(prepared, 1);
    // Without a popover in the setup there is nothing to build, but the library is loaded.
    EXPECT_EQ(built, false);
    EXPECT_TRUE(loader.isLoaded()) << loader.failure().toStdString();
    EXPECT_TRUE(mapped(QStringLiteral("liblarkspan-windows")));
    EXPECT_FALSE(loader.isPreparing());
    EXPECT_TRUE(visibleWindows().isEmpty());

    // Once the windows are closed, nothing is built any more.
    loader.closeWindows();
    loader.prepareWhenIdle(0);
    EXPECT_FALSE(loader.isPreparing());
    QCoreApplication::processEvents();
    EXPECT_EQ(prepared, 1);
}

TEST(WindowsLoader, BuildingAheadWithALibraryThatCannotBeLoadedEndsWithoutAWindow)
{
    EventLog log(std::nullopt);
    QTemporaryDir folder;
    WindowsLoader loader(folder.filePath(QStringLiteral("liblarkspan-windows.so")), &log);
    std::optional<bool> built;
    QObject::connect(&loader, &WindowsLoader::prepared, &loader, [&](bool made) { built = made; });
    loader.prepareWhenIdle(0);
    ASSERT_TRUE(waitUntil([&] { return built.has_value(); }));
    EXPECT_FALSE(*built);
    EXPECT_FALSE(loader.isLoaded());
    EXPECT_EQ(log.recent(EventLog::maxLines).filter(QStringLiteral("could not be loaded")).size(), 1);
}

} // namespace
} // namespace larkspan::test
