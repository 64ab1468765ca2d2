// How long a keyword expansion holds the keyboard from every other program, measured under the test
// display (run it inside scripts/env-session). The expander over the X11 key monitor replaces ";sig"
// typed with xdotool into another program's window (tst_paste_target), while the clipboard belongs
// to a third program that answers each request at once (HoldPerExpansion/0), 300 ms late, or 800 ms
// late (its two answers then take longer than the reader waits: no expansion). The time reported is
// the time the keyboard was grabbed during one expansion, as the window in front sees it: from each
// FocusOut with mode NotifyGrab to the FocusIn with mode NotifyUngrab that ends it, summed (the
// short looks for another program's grab at the first key of a word included). Counters: grabs per
// expansion, and the time from the keyword's last key to the end of the expansion.
//
// Compared against: the keyboard held for the whole expansion, clipboard read included, as before:
// 226 ms with an owner answering at once, 828 ms at 300 ms, 1,007 ms at 800 ms (a lock screen that
// came up meanwhile could not lock). With the keyboard held only while the expansion's own keys go
// out: 3.2 ms, 3.8 ms and 0.5 ms (no expansion) on the same machine. Held from the expansion's keys
// until the target has fetched the paste (so that keys typed on come after its text in programs
// that fetch it after the key): 31.8 ms, 16.4 ms and 0.6 ms, the machine at a load of 7 to 9.
#include "capture/ClipboardMonitor.h"
#include "platform/linux/ClipboardPasteboard.h"
#include "platform/linux/X11AppActivation.h"
#include "platform/linux/X11KeyMonitor.h"
#include "platform/linux/X11KeySender.h"
#include "settings/AppSettings.h"
#include "settings/DefaultsStore.h"
#include "snippets/SnippetExpander.h"
#include "snippets/SnippetStore.h"
#include "store/ClipboardStore.h"

#include <benchmark/benchmark.h>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <memory>
#include <mutex>

#include "snippets/LateClipboardOwner.h"

using namespace larkspan;
using namespace larkspan::test;

namespace {

bool spinUntil(const std::function<bool()>& done, int limitMs)
{
    QDeadlineTimer deadline(limitMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

bool xdotool(const QStringList& args)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), args);
    return spinUntil([&] { return process.state() == QProcess::NotRunning; }, 20000) && process.exitCode() == 0;
}

#ifdef LARKSPAN_PASTE_TARGET
// The keyboard grabs the window `window` sees (it must have the focus), on a connection of its own.
class GrabWatch : public X11ClientThread {
public:
    explicit GrabWatch(unsigned long window)
    {
        if (!m_display)
            return;
        XSelectInput(m_display, window, FocusChangeMask);
        XSync(m_display, False);
        run([this] { step(); }, 2);
    }
    ~GrabWatch() override { stop(); }
    // The grabbed time and the number of grabs since the last call; a grab still on is counted up
    // to now.
    std::pair<double, int> take()
    {
        std::lock_guard lock(m_mutex);
        double seconds = m_seconds;
        if (m_grabbed)
            seconds += m_since.nsecsElapsed() / 1e9;
        const std::pair<double, int> out{seconds, m_grabs};
        m_seconds = 0;
        m_grabs = 0;
        if (m_grabbed)
            m_since.start();
        return out;
    }

private:
    void step()
    {
        while (XPending(m_display)) {
            XEvent event;
            XNextEvent(m_display, &event);
            std::lock_guard lock(m_mutex);
            if (event.type == FocusOut && event.xfocus.mode == NotifyGrab && !m_grabbed) {
                m_grabbed = true;
                ++m_grabs;
                m_since.start();
            } else if (event.type == FocusIn && event.xfocus.mode == NotifyUngrab && m_grabbed) {
                m_grabbed = false;
                m_seconds += m_since.nsecsElapsed() / 1e9;
            }
        }
    }

    std::mutex m_mutex;
    bool m_grabbed = false;
    int m_grabs = 0;
    double m_seconds = 0;
    QElapsedTimer m_since;
};

// The expander as the application makes it, over the real X11 layers.
struct Harness {
    QTemporaryDir dir;
    DefaultsStore defaults{dir.path() + QStringLiteral("/settings.ini")};
    AppSettings settings{defaults, AppSettings::Services{}};
    ClipboardPasteboard pasteboard;
    ClipboardStore store{dir.path() + QStringLiteral("/store"), pasteboard, nullptr, Clock::system(), &settings};
    ClipboardMonitor capture{store, pasteboard, settings};
    SnippetStore snippets{dir.path() + QStringLiteral("/store"), nullptr};
    X11KeyMonitor monitor{pasteboard};
    X11KeySender keys;
    X11AppActivation apps;
    std::unique_ptr<SnippetExpander> expander;
    int finished = 0;

    Harness()
    {
        snippets.upsert(
            Snippet{QUuid::createUuid(), QStringLiteral(";sig"), QStringLiteral("Best regards"), std::nullopt});
        expander = std::make_unique<SnippetExpander>(
            SnippetExpander::Services{snippets, store, settings, monitor, keys, apps, {}, Clock::system()});
        QObject::connect(expander.get(), &SnippetExpander::expansionFinished, [this] { ++finished; });
        expander->refresh();
    }
};

// The window the keyword is typed into: another program's text field.
class Target {
public:
    Target()
    {
        m_process.start(QStringLiteral(LARKSPAN_PASTE_TARGET), {});
        m_process.waitForStarted();
        spinUntil(
            [&] {
                m_output += m_process.readAllStandardOutput();
                return m_output.contains("FOCUS 1");
            },
            10000);
        const qsizetype at = m_output.indexOf("WINDOW ");
        if (at >= 0)
            m_window = m_output.mid(at + 7, m_output.indexOf('\n', at) - at - 7).toULong();
    }
    ~Target()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    unsigned long window() const { return m_window; }

private:
    QProcess m_process;
    QByteArray m_output;
    unsigned long m_window = 0;
};
#endif

void HoldPerExpansion(benchmark::State& state)
{
#ifndef LARKSPAN_PASTE_TARGET
    state.SkipWithError("built without the target window (tests are off)");
    return;
#else
    Harness h;
    Target target;
    if (!target.window() || !h.monitor.isAvailable() || !h.expander->isWatching()) {
        state.SkipWithError("no target window or no key monitor");
        return;
    }
    GrabWatch watch(target.window());
    const int ownerDelay = int(state.range(0));
    int grabs = 0;
    double expansionSeconds = 0;
    for (auto _ : state) {
        LateClipboardOwner owner("the owner's text", ownerDelay);
        const int before = h.finished;
        spinUntil([] { return false; }, 50); // what the last round left behind settles
        watch.take();
        QElapsedTimer sinceKeyword;
        if (!owner.ready()
            || !xdotool(
                {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral(";sig")})) {
            state.SkipWithError("could not type the keyword");
            return;
        }
        sinceKeyword.start();
        if (!spinUntil([&] { return h.finished > before; }, 10000)) {
            state.SkipWithError("the expansion did not end");
            return;
        }
        expansionSeconds += sinceKeyword.nsecsElapsed() / 1e9;
        spinUntil([] { return false; }, 20); // the last FocusIn of the round reaches the watch
        const auto [held, count] = watch.take();
        grabs += count;
        state.SetIterationTime(held);
    }
    state.counters["grabs"] = benchmark::Counter(grabs, benchmark::Counter::kAvgIterations);
    state.counters["expansion_ms"] = benchmark::Counter(expansionSeconds * 1000, benchmark::Counter::kAvgIterations);
#endif
}
BENCHMARK(HoldPerExpansion)->Arg(0)->Arg(300)->Arg(800)->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);

// How long the display keeps every other program waiting when this process is stopped (a debugger,
// SIGSTOP, a frozen cgroup, a page-in under memory pressure) at random moments while it expands
// keywords with keys typed on right after them: display_stall_probe stops it for 300 ms at a time
// for range(0) seconds and times a round trip of its own every 2 ms. The time reported is the
// longest round trip; counters: round trips over 100 ms, stops, expansions.
//
// Compared against: the key monitor's server grabs that waited for the server inside (its focus
// looks, XQueryKeymap, XSync): a stop inside one kept the whole display waiting for the rest of the
// stop: over 30 s, the longest round trip 308 ms, 1 of 74 stops. With every grab one write with its
// ungrab, a stop falls before or after it: 13.9 to 30.3 ms, none over 100 ms in 75 stops (load 8 to
// 11).
void DisplayWaitDuringStops(benchmark::State& state)
{
#if !defined(LARKSPAN_PASTE_TARGET) || !defined(LARKSPAN_STALL_PROBE)
    state.SkipWithError("built without the target window or the probe (tests are off)");
    return;
#else
    Harness h;
    Target target;
    if (!target.window() || !h.monitor.isAvailable() || !h.expander->isWatching()) {
        state.SkipWithError("no target window or no key monitor");
        return;
    }
    const int seconds = int(state.range(0));
    double longest = 0;
    int over = 0, stops = 0, expansions = 0;
    for (auto _ : state) {
        QProcess probe;
        probe.start(QStringLiteral(LARKSPAN_STALL_PROBE), {QString::number(QCoreApplication::applicationPid()),
                                                           QString::number(seconds), QStringLiteral("300")});
        if (!probe.waitForStarted()) {
            state.SkipWithError("the probe did not start");
            return;
        }
        while (probe.state() != QProcess::NotRunning) {
            const int before = h.finished;
            // The keyword, then keys typed on while its text is pasted: the keyboard is held.
            if (!xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("12"),
                          QStringLiteral(";sig, x ")}))
                break;
            if (spinUntil([&] { return h.finished > before && !h.expander->isExpanding(); }, 10000))
                ++expansions;
        }
        spinUntil([&] { return probe.state() == QProcess::NotRunning; }, (seconds + 30) * 1000);
        const QList<QByteArray> words = probe.readAllStandardOutput().simplified().split(' ');
        if (words.size() < 6) {
            state.SkipWithError("the probe reported nothing");
            return;
        }
        longest = std::max(longest, words[1].toDouble());
        over += words[3].toInt();
        stops += words[5].toInt();
        state.SetIterationTime(words[1].toDouble() / 1000);
    }
    state.counters["waits_over_100ms"] = over;
    state.counters["stops"] = stops;
    state.counters["expansions"] = expansions;
#endif
}
BENCHMARK(DisplayWaitDuringStops)->Arg(3)->Arg(30)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        std::fprintf(stderr, "bench_expansion needs an X11 display (run it inside scripts/env-session)\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
