// Opening the popover: the time from the hot key's handler (the controller's toggle, which the
// global key calls) to the window's first frame on screen (frameSwapped), at 1,000 and 100,000
// entries. The window is built on the first opening and then only shown and hidden, so the
// benchmark times the openings after the first; the first opening of each size (engine and window
// built) is printed on its own. Needs a display: run it under scripts/env-session.
#include "BenchSupport.h"
#include "QuietWindowHost.h"
#include "base/Clock.h"
#include "pasting/PasteStack.h"
#include "platform/Pasteboard.h"
#include "platform/StatusItem.h"
#include "privacy/LockManager.h"
#include "settings/AppSettings.h"
#include "settings/DefaultsStore.h"
#include "store/ClipboardStore.h"
#include "ui/PopoverHost.h"
#include "ui/WindowManager.h"
#include "window/ContentView.h"
#include "window/PopoverController.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <map>
#include <memory>

using namespace larkspan;

namespace {

// A tray that is there but does not say where its icon is: the popover opens at the pointer.
class NoTray : public StatusItem {
public:
    void setVisible(bool) override { }
    bool isVisible() const override { return true; }
    void setSymbol(const QString&) override { }
    void setTitle(const QString&) override { }
    QString title() const override { return {}; }
    void setCountKind(CountKind) override { }
    void setMenu(const QList<Row>&) override { }
    void popUpMenu() override { }
    void showMessage(const QString&, const QString&, int) override { }
};

QString entryText(int i)
{
    QString text = QStringLiteral("Entry %1: ").arg(i);
    while (text.size() < 200)
        text += QStringLiteral("the quick brown fox %1 jumps over the lazy dog; ").arg(i * 7919 % 100003);
    return text.left(200);
}

// A history of n entries with its window, built once per size.
struct Popover {
    explicit Popover(int n, const QString& folder)
        : defaults(folder + QStringLiteral("/settings.ini")), settings(defaults, {}), lock(settings, clock, nullptr),
          controller(lock, nullptr, tray, clock)
    {
        settings.setHasSeenWelcome(true);
        settings.setHistoryLimit(n);
        QDir().mkpath(folder);
        QByteArray json("[");
        const QDateTime now = clock.now();
        for (int i = 0; i < n; ++i) {
            if (i)
                json.append(',');
            ClipItem::create(entryText(i), now.addSecs(-i * 7)).writeJson(json, ClipItem::DateForm::referenceSeconds);
        }
        json.append(']');
        QFile file(folder + QStringLiteral("/history.json"));
        file.open(QIODevice::WriteOnly);
        file.write(json);
        file.close();
        store = std::make_unique<ClipboardStore>(folder, pasteboard, nullptr, clock, &settings);
        WindowServices services(*store, settings, pasteStack, lock, host_, host_);
        services.clock = &clock;
        view = std::make_unique<ContentView>(services);
        PopoverHost::Anchors anchors;
        anchors.pointer = [] { return QPoint(400, 200); };
        host = std::make_unique<PopoverHost>(
            windows, controller, QVariantMap{{QStringLiteral("content"), QVariant::fromValue(view.get())}}, anchors);
        controller.setWindow(host.get());
    }
    ~Popover()
    {
        controller.setWindow(nullptr);
        host.reset();
    }

    // Opens the popover as the hot key does and gives the time to its first frame (ns), then
    // closes it again.
    qint64 openToFirstFrame()
    {
        QElapsedTimer timer;
        QEventLoop loop;
        bool framed = false;
        QMetaObject::Connection connection;
        auto watch = [&] {
            connection = QObject::connect(host->window(), &QQuickWindow::frameSwapped, &loop, [&] {
                framed = true;
                loop.quit();
            });
        };
        if (host->window())
            watch();
        timer.start();
        controller.toggle(true);
        if (!connection)
            watch(); // the first opening built the window
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        if (!framed)
            loop.exec();
        const qint64 elapsed = timer.nsecsElapsed();
        QObject::disconnect(connection);
        controller.close();
        QCoreApplication::processEvents();
        return framed ? elapsed : -1;
    }

    ManualClock clock;
    DefaultsStore defaults;
    AppSettings settings;
    bench::MemoryPasteboard pasteboard;
    LockManager lock;
    PasteStack pasteStack;
    NoTray tray;
    PopoverController controller;
    WindowManager windows;
    std::unique_ptr<ClipboardStore> store;
    bench::QuietWindowHost host_;
    std::unique_ptr<ContentView> view;
    std::unique_ptr<PopoverHost> host;
};

QTemporaryDir* g_home = nullptr;
std::map<int, std::unique_ptr<Popover>> g_popovers;
std::map<int, qint64> g_firstOpening;

Popover& popover(int n)
{
    auto& slot = g_popovers[n];
    if (!slot) {
        slot = std::make_unique<Popover>(n, g_home->path() + QStringLiteral("/history-%1").arg(n));
        g_firstOpening[n] = slot->openToFirstFrame();
    }
    return *slot;
}

void BM_HotKeyToFirstFrame(benchmark::State& state)
{
    Popover& p = popover(int(state.range(0)));
    for (auto _ : state) {
        const qint64 ns = p.openToFirstFrame();
        if (ns < 0) {
            state.SkipWithError("no frame within 5 s");
            break;
        }
        state.SetIterationTime(double(ns) / 1e9);
    }
}
BENCHMARK(BM_HotKeyToFirstFrame)
    ->Arg(1000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    g_home = &home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nFirst opening of the process (QML engine and window built), hot key to first frame:\n");
    for (const auto& [n, ns] : g_firstOpening)
        std::printf("  %6d entries: %.1f ms\n", n, double(ns) / 1e6);
    g_popovers.clear();
    return 0;
}
