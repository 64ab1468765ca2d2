// The window manager: one engine, built with the first window; windows from the module's files
// with their initial properties, kept until destroyed; windows that cannot be built are recorded.
// The first window built soon makes the engine on a later pass; what the warm-up loads on a worker
// does not change how text is drawn.
#include "pasting/PasteHUD.h"
#include "support/EventLog.h"
#include "ui/WindowManager.h"
#include "ui/WindowWarmUp.h"

#include "common/TestEnv.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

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

// Built soon, the first window does not make the engine in the call: the warm-up runs on a worker
// and the engine is made on a later pass of the event loop. Asked for at once meanwhile, it is
// made at once; abandoned meanwhile, nothing is made.
TEST(WindowManager, TheFirstWindowBuiltSoonMakesTheEngineOnALaterPass)
{
    enum class Then { wait, finish, abandon };
    const struct {
        const char* name;
        Then then;
    } cases[] = {{"waited for", Then::wait}, {"finished at once", Then::finish}, {"abandoned", Then::abandon}};
    PasteHUD hud([](const QString&) {}, [](const QString&, const std::optional<QString>&) {}, [](const QByteArray&) {});
    const QVariantMap properties{{QStringLiteral("hud"), QVariant::fromValue(&hud)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WindowManager windows;
        QSignalSpy engines(&windows, &WindowManager::engineCreated);
        QObject context;
        int calls = 0;
        QPointer<QQuickWindow> built;
        windows.createWindowSoon(QStringLiteral("PasteHUDWindow.qml"), properties, &context, [&](QQuickWindow* window) {
            ++calls;
            built = window;
        });
        EXPECT_FALSE(windows.hasEngine());
        EXPECT_TRUE(windows.isBuilding());
        switch (c.then) {
        case Then::wait: ASSERT_TRUE(QTest::qWaitFor([&] { return calls > 0; }, 30000)); break;
        case Then::finish:
            windows.finishWindows();
            EXPECT_EQ(calls, 1);
            break;
        case Then::abandon: windows.abandonWindows(&context); break;
        }
        EXPECT_FALSE(windows.isBuilding());
        QTest::qWait(200);
        if (c.then == Then::abandon) {
            EXPECT_EQ(calls, 0);
            EXPECT_TRUE(windows.windows().isEmpty());
            continue;
        }
        EXPECT_EQ(calls, 1);
        ASSERT_NE(built, nullptr);
        EXPECT_EQ(built->property("hud").value<QObject*>(), &hud);
        EXPECT_FALSE(built->isVisible());
        EXPECT_EQ(engines.count(), 1);
        EXPECT_EQ(windows.windows(), QList<QQuickWindow*>{built.data()});
    }
}

// Text in several scripts and symbols, in each of the windows' fonts.
QImage drawnText()
{
    QImage image(720, 120, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    int y = 30;
    for (const QString& description : WindowWarmUp::windowFonts()) {
        QFont font;
        font.fromString(description);
        painter.setFont(font);
        painter.drawText(
            4, y,
            QStringLiteral("Larkspan \u2026 \u00e9\u00df \u0436 \u03b1 \u4e2d\u6587 \u05d0 \u0639 \u2714\u2192 0123"));
        y += 36;
    }
    return image;
}

// The warm-up loads the font database, fallback fonts and image plugins on a worker, then draws
// each font once on the main thread: text drawn on the main thread afterwards is drawn exactly as in
// a process that never warmed up.
TEST(WindowWarmUp, TextIsDrawnAsWithoutIt)
{
    const QString only = qEnvironmentVariable("LARKSPAN_TEST_DRAW_TO");
    if (!only.isEmpty()) {
        // The other process: drawn cold.
        ASSERT_TRUE(drawnText().save(only, "PNG"));
        return;
    }
    QTemporaryDir folder;
    const QString cold = folder.filePath(QStringLiteral("cold.png"));
    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LARKSPAN_TEST_DRAW_TO"), cold);
    run.setProcessEnvironment(environment);
    run.setProcessChannelMode(QProcess::ForwardedChannels);
    run.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=WindowWarmUp.TextIsDrawnAsWithoutIt")});
    ASSERT_TRUE(run.waitForFinished(60000));
    ASSERT_EQ(run.exitCode(), 0);
    const QImage expected(cold);
    ASSERT_FALSE(expected.isNull());

    // As the manager does: the worker's part, then the main thread's own fonts.
    QtConcurrent::run([fonts = WindowWarmUp::windowFonts()] { WindowWarmUp::run(fonts); }).waitForFinished();
    for (const QString& font : WindowWarmUp::windowFonts())
        WindowWarmUp::draw(font);
    const QImage drawn = drawnText();
    // Something was drawn at all, and exactly what the cold process drew.
    int inked = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            inked += drawn.pixel(x, y) != qRgb(255, 255, 255) ? 1 : 0;
    EXPECT_GT(inked, 500);
    EXPECT_TRUE(drawn.convertToFormat(QImage::Format_ARGB32) == expected.convertToFormat(QImage::Format_ARGB32));
}

} // namespace
} // namespace larkspan::test
