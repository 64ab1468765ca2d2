// The window manager: one engine, built with the first window; windows from the module's files
// with their initial properties, kept until destroyed; windows that cannot be built are recorded.
#include "pasting/PasteHUD.h"
#include "support/EventLog.h"
#include "ui/WindowManager.h"

#include "common/TestEnv.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>

namespace larkspan::test {
namespace {

TEST(WindowManager, OneEngineBuiltWithTheFirstWindow)
{
    WindowManager windows;
    QSignalSpy built(&windows, &WindowManager::engineCreated);
    EXPECT_FALSE(windows.hasEngine());
    EXPECT_TRUE(windows.windows().isEmpty());

    PasteHUD hud([](const QString&) {}, [](const QString&, const std::optional<QString>&) {}, [](const QByteArray&) {});
    const QVariantMap properties{{QStringLiteral("hud"), QVariant::fromValue(&hud)}};
    QPointer<QQuickWindow> first = windows.createWindow(QStringLiteral("PasteHUDWindow.qml"), properties);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(windows.hasEngine());
    EXPECT_FALSE(first->isVisible()); // made, not shown
    EXPECT_EQ(first->property("hud").value<QObject*>(), &hud);
    QPointer<QQuickWindow> second = windows.createWindow(QStringLiteral("PasteHUDWindow.qml"), properties);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(built.count(), 1);
    EXPECT_EQ(qmlEngine(first), qmlEngine(second));
    EXPECT_EQ(qmlEngine(first), &windows.engine());
    EXPECT_EQ(windows.windows(), (QList<QQuickWindow*>{first, second}));

    // Destroyed after the current event, so a window's own handler may ask for it.
    windows.destroyWindow(first);
    EXPECT_EQ(windows.windows(), QList<QQuickWindow*>{second});
    EXPECT_FALSE(first.isNull());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    windows.destroyWindow(first); // gone already: nothing happens
}

TEST(WindowManager, WindowsAreDrawnInSoftwareWithTheFusionControlsStyle)
{
    WindowManager windows;
    PasteHUD hud([](const QString&) {}, [](const QString&, const std::optional<QString>&) {}, [](const QByteArray&) {});
    QQuickWindow* window = windows.createWindow(QStringLiteral("PasteHUDWindow.qml"),
                                                {{QStringLiteral("hud"), QVariant::fromValue(&hud)}});
    ASSERT_NE(window, nullptr);
    // Known before the window was ever shown (the build ahead draws it hidden then).
    EXPECT_TRUE(WindowManager::drawsInSoftware(*window));
    EXPECT_EQ(QQuickStyle::name(), QStringLiteral("Fusion"));
}

// A scene graph asked for in the environment wins over the software one the windows choose
// themselves. The choice is made once per process, so each case runs in a process of its own.
TEST(WindowManager, ASceneGraphAskedForInTheEnvironmentWins)
{
    const QByteArray expected = qgetenv("LARKSPAN_TEST_EXPECT_SOFTWARE");
    if (!expected.isEmpty()) {
        WindowManager windows;
        PasteHUD hud([](const QString&) {}, [](const QString&, const std::optional<QString>&) {},
                     [](const QByteArray&) {});
        QQuickWindow* window = windows.createWindow(QStringLiteral("PasteHUDWindow.qml"),
                                                    {{QStringLiteral("hud"), QVariant::fromValue(&hud)}});
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(WindowManager::drawsInSoftware(*window), expected == "1");
        return;
    }
    struct Case {
        const char* variable;
        const char* value;
        bool software;
    };
    const Case cases[] = {
        {"QT_QUICK_BACKEND", "rhi", false},
        {"QT_QUICK_BACKEND", "software", true},
        {"QMLSCENE_DEVICE", "softwarecontext", true},
        // Set but empty is not asked for: the windows choose.
        {"QT_QUICK_BACKEND", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.variable) + "=" + c.value);
        QProcess run;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("QT_QUICK_BACKEND"));
        environment.remove(QStringLiteral("QMLSCENE_DEVICE"));
        environment.insert(QString::fromLatin1(c.variable), QString::fromLatin1(c.value));
        environment.insert(QStringLiteral("LARKSPAN_TEST_EXPECT_SOFTWARE"),
                           c.software ? QStringLiteral("1") : QStringLiteral("0"));
        run.setProcessEnvironment(environment);
        run.setProcessChannelMode(QProcess::ForwardedChannels);
        run.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--gtest_filter=WindowManager.ASceneGraphAskedForInTheEnvironmentWins")});
        ASSERT_TRUE(run.waitForFinished(60000));
        EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run.exitCode(), 0);
    }
}

TEST(WindowManager, WindowsStillOpenGoWithTheManager)
{
    PasteHUD hud([](const QString&) {}, [](const QString&, const std::optional<QString>&) {}, [](const QByteArray&) {});
    QPointer<QQuickWindow> window;
    {
        WindowManager windows;
        window = windows.createWindow(QStringLiteral("PasteHUDWindow.qml"),
                                      {{QStringLiteral("hud"), QVariant::fromValue(&hud)}});
        ASSERT_NE(window, nullptr);
        window->show();
    }
    EXPECT_TRUE(window.isNull());
}

TEST(WindowManager, AWindowThatCannotBeBuiltIsRecorded)
{
    struct Case {
        const char* name;
        QString file;
        QVariantMap properties;
    };
    const Case cases[] = {
        {"no such file", QStringLiteral("NoSuchWindow.qml"), {}},
        {"a required property missing", QStringLiteral("PasteHUDWindow.qml"), {}},
        {"a dialog without its question", QStringLiteral("AlertDialog.qml"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EventLog log(std::nullopt);
        WindowManager windows(&log);
        EXPECT_EQ(windows.createWindow(c.file, c.properties), nullptr);
        EXPECT_TRUE(windows.windows().isEmpty());
        const QStringList lines = log.recent(1);
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(lines[0].contains(QStringLiteral("The window ") + c.file + QStringLiteral(" could not be built")))
            << lines[0].toStdString();
    }
    WindowManager silent; // without a log nothing is recorded, and nothing fails
    EXPECT_EQ(silent.createWindow(QStringLiteral("NoSuchWindow.qml")), nullptr);
}

} // namespace
} // namespace larkspan::test
