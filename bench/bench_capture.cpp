// Capture from the X11 clipboard, measured under the test display (run it inside scripts/env-session):
// - CopySequence/<ms>: another program copies 200 texts <ms> ms apart; the share of copies that
//   became entries, whether they stand in copy order, and the time from each copy to its entry
//   (median and 95th percentile).
// - IdlePoll: one poll that finds no change (the cost paid twice a second while nothing happens).
//
// Compared against: the leading Linux clipboard manager, measured here under Xvfb, records every
// copy made 50 ms apart but only 12% of copies made 10 ms apart, and 63 ms pass from a copy to its
// entry being readable. The goal here: at least 95% at 10 ms, in order.
#include "capture/ClipboardMonitor.h"
#include "platform/linux/ClipboardPasteboard.h"
#include "settings/AppSettings.h"
#include "settings/DefaultsStore.h"
#include "store/ClipboardStore.h"
#include "base/Clock.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

using namespace larkspan;

namespace {

struct Harness {
    QTemporaryDir dir;
    std::unique_ptr<DefaultsStore> defaults;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<ClipboardPasteboard> pasteboard;
    std::unique_ptr<ClipboardStore> store;
    std::unique_ptr<ClipboardMonitor> monitor;

    Harness()
    {
        defaults = std::make_unique<DefaultsStore>(dir.path() + QStringLiteral("/settings.ini"));
        settings = std::make_unique<AppSettings>(*defaults, AppSettings::Services{});
        settings->setHistoryLimit(1000); // every copy of a sequence stays in the list
        pasteboard = std::make_unique<ClipboardPasteboard>();
        store = std::make_unique<ClipboardStore>(dir.path() + QStringLiteral("/store"), *pasteboard, nullptr,
                                                 Clock::system(), settings.get());
        store->setSaveDelay(0.35); // as in the application
        monitor = std::make_unique<ClipboardMonitor>(*store, *pasteboard, *settings, Clock::system());
        monitor->start();
    }
};

#ifdef LARKSPAN_CLIP_OWNER
qint64 monotonicNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
#endif

void CopySequence(benchmark::State& state)
{
#ifndef LARKSPAN_CLIP_OWNER
    state.SkipWithError("built without the copying helper (tests are off)");
    return;
#else
    const int copies = 200;
    const int interval = int(state.range(0));
    for (auto _ : state) {
        Harness h;
        const QString prefix = QStringLiteral("seq%1").arg(interval);
        QHash<int, qint64> copiedAt, recordedAt;
        QObject::connect(h.store.get(), &ClipboardStore::itemsChanged, [&] {
            const qint64 now = monotonicNs();
            for (const ClipItem& item : h.store->items()) {
                if (!item.text.toString().startsWith(prefix + u'-'))
                    continue;
                const int n = item.text.toString().mid(prefix.size() + 1).toInt();
                if (!recordedAt.contains(n))
                    recordedAt.insert(n, now);
                break; // the newest entry is the one just added
            }
        });
        QProcess owner;
        QByteArray output;
        owner.start(QStringLiteral(LARKSPAN_CLIP_OWNER),
                    {QStringLiteral("sequence"), QString::number(copies), QString::number(interval), prefix});
        QElapsedTimer whole, timer;
        whole.start();
        timer.start();
        while (!output.contains("DONE") && timer.elapsed() < 60'000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            output += owner.readAllStandardOutput();
        }
        // Let the last copies arrive.
        timer.restart();
        while (timer.elapsed() < 1000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        output += owner.readAllStandardOutput();
        owner.kill();
        owner.waitForFinished();
        for (const QByteArray& line : output.split('\n')) {
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() == 3 && parts[0] == "COPY")
                copiedAt.insert(parts[1].toInt(), parts[2].toLongLong());
        }

        // Order: the history, newest first, must hold the copies with falling numbers.
        QList<int> numbers;
        for (const ClipItem& item : h.store->items())
            if (item.text.toString().startsWith(prefix + u'-'))
                numbers << item.text.toString().mid(prefix.size() + 1).toInt();
        const bool inOrder = std::is_sorted(numbers.rbegin(), numbers.rend());
        std::vector<double> latencies;
        for (auto it = recordedAt.cbegin(); it != recordedAt.cend(); ++it)
            if (copiedAt.contains(it.key()))
                latencies.push_back(double(it.value() - copiedAt.value(it.key())) / 1e6);
        std::sort(latencies.begin(), latencies.end());
        auto percentile = [&](double p) {
            return latencies.empty() ? 0.0 : latencies[std::min(latencies.size() - 1, size_t(p * latencies.size()))];
        };
        state.SetIterationTime(double(whole.elapsed()) / 1000.0); // the sequence and one second after it
        state.counters["copies"] = double(copiedAt.size());
        state.counters["recorded_pct"] = copiedAt.isEmpty() ? 0.0 : 100.0 * double(numbers.size()) / copiedAt.size();
        state.counters["in_order"] = inOrder ? 1 : 0;
        state.counters["latency_ms_p50"] = percentile(0.5);
        state.counters["latency_ms_p95"] = percentile(0.95);
    }
#endif
}
BENCHMARK(CopySequence)->Arg(50)->Arg(10)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void IdlePoll(benchmark::State& state)
{
    Harness h;
    h.pasteboard->setString(QStringLiteral("resting"));
    h.store->setLastChangeCount(h.pasteboard->changeCount());
    for (auto _ : state)
        h.monitor->poll();
}
BENCHMARK(IdlePoll);

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        std::fprintf(stderr, "bench_capture needs an X11 display (run it inside scripts/env-session)\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
