// Opening the popover: the time from the hot key's handler (the controller's toggle, which the
// global key calls) to the window's first frame on screen that shows the list (frameSwapped with
// rows in it), at 1,000 and 100,000 entries. The window is built once and then only shown and
// hidden, so the benchmark times the openings after the first.
//
// The first opening of a session and the window's memory are measured after the benchmarks, each in
// a fresh process of this program (a probe: --popover_probe=ahead|cold --popover_entries=N), for
// both scene graphs (software, and OpenGL through Qt's RHI):
// - "ahead": the window built hidden in slices as the program does after its start (the longest
//   the main thread was held meanwhile is printed), then the first opening;
// - "cold": nothing built ahead, the first opening builds the engine and the window;
// and then the resident memory after one opening and closing, and after 100 of them (each time once
// the hidden window let go of what it only needs on screen). Needs a display: run it under
// scripts/env-session. LARKSPAN_BENCH_HOLDS=1 says on the error stream each hold of the main thread
// longer than a frame and each event that took it (to find what holds it).
//
// Typing: from a key's press (sent to the window as the keyboard sends it) to the first frame on
// screen showing the list for it, and whether that frame shows a row selected. "FirstKeyToFrame"
// is the first key after an opening, in this process; the typing probe (--popover_probe=typing,
// printed after the other probes) types words in a fresh process, the window built ahead: the
// session's first key, the first key of later openings and the keys after them, at 1,000 and
// 100,000 entries (goal for the first key: 100,000 at most twice 1,000), and two BackSpaces after
// each word (goal: the session's first costs no more than its second, which makes the same change),
// with the main thread's CPU time beside each. LARKSPAN_BENCH_KEYS=1 says each key's figures on the error stream;
// LARKSPAN_BENCH_CALLGRIND=N under valgrind --tool=callgrind --instr-atstart=no counts the
// instructions from the first N keys to their frames only.
#include "BenchSupport.h"
#include "QuietWindowHost.h"
#include "base/Clock.h"
#include "pasting/PasteStack.h"
#include "platform/Pasteboard.h"
#include "platform/StatusItem.h"
#include "privacy/LockManager.h"
#include "settings/AppSettings.h"
#include "settings/DefaultsStore.h"
#include "search/FoldedHistory.h"
#include "store/ClipboardStore.h"
#include "ui/PopoverHost.h"
#include "ui/WindowManager.h"
#include "window/ContentView.h"
#include "window/SettingsServices.h"
#include "window/PopoverController.h"
#include "window/WindowList.h"
#include "window/WindowQuery.h"
#include "window/WindowRoute.h"

#include <benchmark/benchmark.h>

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <malloc.h>
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <optional>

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

// One entry in a thousand, far from the top, has a fog for its fox: "fox" leaves out rows spread
// over the whole history that "fo" lists.
QString entryText(int i)
{
    QString text = QStringLiteral("Entry %1: ").arg(i);
    const QString animal = i % 1000 == 500 ? QStringLiteral("fog") : QStringLiteral("fox");
    while (text.size() < 200)
        text += QStringLiteral("the quick brown %1 %2 jumps over the lazy dog; ").arg(animal).arg(i * 7919 % 100003);
    return text.left(200);
}

qint64 threadCpuNs();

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
        SettingsServices::Parts settingsParts{settings, *store};
        settingsParts.lock = &lock;
        settingsParts.clock = &clock;
        settingsServices = std::make_unique<SettingsServices>(settingsParts);
        host = std::make_unique<PopoverHost>(
            windows, controller,
            QVariantMap{{QStringLiteral("content"), QVariant::fromValue(view.get())},
                        {QStringLiteral("settingsServices"), QVariant::fromValue(settingsServices.get())}},
            &anchors);
        controller.setWindow(host.get());
    }
    ~Popover()
    {
        controller.setWindow(nullptr);
        host.reset();
    }

    // Whether the window shows rows of the history now.
    bool showsRows() const
    {
        const QObject* list =
            host->window() ? host->window()->findChild<QObject*>(QStringLiteral("historyList")) : nullptr;
        return list && list->property("count").toInt() > 0 && list->property("visible").toBool();
    }

    // Opens the popover as the hot key does and gives the time to its first frame with rows
    // (ns), then closes it again.
    qint64 openToFirstFrame()
    {
        const qint64 ns = openToRows();
        controller.close();
        QCoreApplication::processEvents();
        return ns;
    }

    // Opens the popover as the hot key does and gives the time to its first frame with rows (ns;
    // -1 when none came within bench::kPatienceMs); leaves it open.
    qint64 openToRows()
    {
        QElapsedTimer timer;
        QEventLoop loop;
        bool framed = false;
        QMetaObject::Connection connection;
        auto watch = [&] {
            connection = QObject::connect(host->window(), &QQuickWindow::frameSwapped, &loop, [&] {
                ++frames;
                if (!showsRows())
                    return;
                framed = true;
                loop.quit();
            });
        };
        frames = 0;
        if (host->window())
            watch();
        // The first opening builds the window: it is watched from the moment it is put on screen,
        // before it can draw.
        const QMetaObject::Connection first = QObject::connect(host.get(), &PopoverHost::shown, &loop, [&] {
            if (!connection)
                watch();
        });
        timer.start();
        controller.toggle(true);
        QObject::disconnect(first);
        toggleNs = timer.nsecsElapsed();
        if (!connection)
            watch(); // the first opening built the window
        QTimer::singleShot(bench::kPatienceMs, &loop, &QEventLoop::quit);
        if (!framed)
            loop.exec();
        const qint64 elapsed = timer.nsecsElapsed();
        QObject::disconnect(connection);
        return framed ? elapsed : -1;
    }

    // One key typed into the open window's search field, as the keyboard types it (a press and a
    // release to the window, which hands them to the field that has the keyboard). Gives the time
    // from the press to the first frame on screen after the list took in the new query (ns; -1 when
    // none came within bench::kPatienceMs), and whether that frame showed a row selected: the list's
    // current row is the window's selection, and the view has an item for it.
    struct Typed {
        qint64 ns = -1;
        qint64 cpuNs = -1; // the main thread's CPU time over the same span
        bool selected = false;
    };
    Typed typeToFrame(QChar character)
    {
        Typed typed;
        QQuickWindow* window = host->window();
        auto* list = window ? window->findChild<QQuickItem*>(QStringLiteral("historyList")) : nullptr;
        if (!list)
            return typed;
        // LARKSPAN_BENCH_CALLGRIND=N (under valgrind --tool=callgrind --instr-atstart=no): the
        // spans from the first N keys to their frames are instrumented, nothing else.
        static int instrumented = 0;
        const bool measured = instrumented < qEnvironmentVariableIntValue("LARKSPAN_BENCH_CALLGRIND");
        instrumented += measured ? 1 : 0;
        qint64 cpuStart = 0;
        QElapsedTimer timer;
        QEventLoop loop;
        bool taken = false;
        const QMetaObject::Connection query =
            QObject::connect(view->query(), &WindowQuery::queryChanged, &loop, [&] { taken = true; });
        const QMetaObject::Connection swapped = QObject::connect(window, &QQuickWindow::frameSwapped, &loop, [&] {
            if (!taken || typed.ns >= 0)
                return;
            typed.ns = timer.nsecsElapsed();
            typed.cpuNs = threadCpuNs() - cpuStart;
            if (measured)
                CALLGRIND_STOP_INSTRUMENTATION;
            const int current = list->property("currentIndex").toInt();
            typed.selected = current >= 0 && current == view->list()->selectedRow()
                             && list->property("currentItem").value<QQuickItem*>() != nullptr;
            loop.quit();
        });
        if (measured)
            CALLGRIND_START_INSTRUMENTATION;
        cpuStart = threadCpuNs();
        timer.start();
        // '\b' stands for BackSpace.
        const int key = character == u'\b'     ? int(Qt::Key_Backspace)
                        : character.isLetter() ? Qt::Key_A + (character.toUpper().unicode() - u'A')
                                               : character.unicode();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(character));
        QCoreApplication::sendEvent(window, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(character));
        QCoreApplication::sendEvent(window, &release);
        QTimer::singleShot(bench::kPatienceMs, &loop, &QEventLoop::quit);
        if (typed.ns < 0)
            loop.exec();
        QObject::disconnect(query);
        QObject::disconnect(swapped);
        return typed;
    }

    // Opens the popover as the hot key does, waits for its rows and a moment of idleness (as a
    // person's first key comes), types `keys` one at a time, each after the frame of the one
    // before and a short pause, and closes it again with the search field emptied. Gives what
    // each key took (typeToFrame); empty when the window did not show.
    std::vector<Typed> openAndType(const QString& keys, int pauseMs)
    {
        std::vector<Typed> out;
        if (openToRows() < 0) {
            controller.close();
            return out;
        }
        QEventLoop settle;
        QTimer::singleShot(pauseMs, &settle, &QEventLoop::quit);
        settle.exec();
        for (const QChar c : keys) {
            out.push_back(typeToFrame(c));
            QEventLoop between;
            QTimer::singleShot(pauseMs, &between, &QEventLoop::quit);
            between.exec();
        }
        view->query()->clearQuery();
        controller.close();
        QCoreApplication::processEvents();
        return out;
    }

    // Opens the popover, scrolls its list down by `step` pixels `count` times, each step drawn
    // before the next, and closes it. Gives the median wall time from a step to its frame on screen
    // and the median CPU time the whole process spent on it (ms; the OpenGL scene graph draws on its
    // own threads and Mesa's), empty when a frame did not come.
    std::optional<std::pair<double, double>> scrollFrames(int count, double step)
    {
        if (openToFirstFrame() < 0)
            return std::nullopt;
        controller.toggle(true);
        QQuickWindow* window = host->window();
        QObject* list = window ? window->findChild<QObject*>(QStringLiteral("historyList")) : nullptr;
        std::vector<double> wall;
        std::vector<double> cpu;
        const auto processCpuNs = [] {
            timespec now{};
            clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
            return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
        };
        for (int i = 0; list && i <= count; ++i) {
            QEventLoop loop;
            bool framed = false;
            const QMetaObject::Connection swapped = QObject::connect(window, &QQuickWindow::frameSwapped, &loop, [&] {
                framed = true;
                loop.quit();
            });
            QElapsedTimer timer;
            timer.start();
            const qint64 cpuStart = processCpuNs();
            // The first pass only waits for the shown window to settle.
            if (i > 0)
                list->setProperty("contentY", list->property("contentY").toDouble() + step);
            else
                window->requestUpdate();
            QTimer::singleShot(bench::kPatienceMs, &loop, &QEventLoop::quit);
            loop.exec();
            QObject::disconnect(swapped);
            if (!framed)
                break;
            if (i > 0) {
                wall.push_back(double(timer.nsecsElapsed()) / 1e6);
                cpu.push_back(double(processCpuNs() - cpuStart) / 1e6);
            }
        }
        controller.close();
        QCoreApplication::processEvents();
        if (int(wall.size()) != count)
            return std::nullopt;
        std::sort(wall.begin(), wall.end());
        std::sort(cpu.begin(), cpu.end());
        return std::pair(wall[wall.size() / 2], cpu[cpu.size() / 2]);
    }

    // Opens the popover, then its settings, and gives the time from asking for the settings to the
    // first frame that shows them (ms; -1 when none came within bench::kPatienceMs); closes the
    // settings and the popover again.
    double settingsToFrame()
    {
        if (openToFirstFrame() < 0)
            return -1;
        controller.toggle(true);
        QQuickWindow* window = host->window();
        QEventLoop settle;
        QTimer::singleShot(100, &settle, &QEventLoop::quit);
        settle.exec();
        const QQuickItem* screen = window->findChild<QQuickItem*>(QStringLiteral("settingsScreen"));
        QEventLoop loop;
        bool shown = false;
        const QMetaObject::Connection swapped = QObject::connect(window, &QQuickWindow::frameSwapped, &loop, [&] {
            if (screen && screen->isVisible() && screen->property("item").value<QQuickItem*>()) {
                shown = true;
                loop.quit();
            }
        });
        QElapsedTimer timer;
        timer.start();
        view->route()->openSettings();
        QTimer::singleShot(bench::kPatienceMs, &loop, &QEventLoop::quit);
        loop.exec();
        const double ms = shown ? double(timer.nsecsElapsed()) / 1e6 : -1;
        QObject::disconnect(swapped);
        view->route()->closeSettings();
        controller.close();
        QCoreApplication::processEvents();
        return ms;
    }

    // Of the last opening: how long the hot key's handler took, and the frames until the rows.
    qint64 toggleNs = 0;
    int frames = 0;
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
    // The window opens at a fixed point, as at the pointer.
    struct FixedAnchors : PopoverAnchors {
        QRect trayIcon() const override { return {}; }
        void caret(std::function<void(std::optional<QRect>)> answer) override { answer(std::nullopt); }
        std::optional<QPoint> pointer() const override { return QPoint(400, 200); }
    } anchors;
    std::unique_ptr<ContentView> view;
    std::unique_ptr<SettingsServices> settingsServices;
    std::unique_ptr<PopoverHost> host;
};

// Resident memory of this process (KiB).
long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("VmRSS:\\s+(\\d+)")).match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toLong() : -1;
}

// Of the resident memory (KiB): the anonymous part (heaps, stacks, the scene graph's pixels) and the
// part backed by files (mostly the libraries' code and data).
struct Resident {
    long anonymous = -1;
    long files = -1;
};

Resident residentParts()
{
    QFile rollup(QStringLiteral("/proc/self/smaps_rollup"));
    Resident parts;
    if (!rollup.open(QIODevice::ReadOnly))
        return parts;
    const QString text = QString::fromLatin1(rollup.readAll());
    const auto field = [&text](const char* name) {
        const QRegularExpressionMatch match =
            QRegularExpression(QLatin1String(name) + QStringLiteral(":\\s+(\\d+)")).match(text);
        return match.hasMatch() ? match.captured(1).toLong() : -1;
    };
    const long rss = field("Rss");
    parts.anonymous = field("Anonymous");
    parts.files = rss < 0 || parts.anonymous < 0 ? -1 : rss - parts.anonymous;
    return parts;
}

// With LARKSPAN_BENCH_MAPS=1: the files with the most resident memory, on the error stream (what the
// window mapped: Qt Quick, a GL driver, fonts).
void tellMappings(const char* when)
{
    if (qEnvironmentVariableIntValue("LARKSPAN_BENCH_MAPS") == 0)
        return;
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return;
    std::map<QString, long> byFile;
    QString current;
    const QRegularExpression mapping(QStringLiteral("^[0-9a-f]+-[0-9a-f]+ \\S+ \\S+ \\S+ \\d+\\s*(.*)$"));
    for (const QString& line : QString::fromLatin1(smaps.readAll()).split(u'\n')) {
        const QRegularExpressionMatch match = mapping.match(line);
        if (match.hasMatch()) {
            current = match.captured(1).isEmpty() ? QStringLiteral("[anonymous]") : match.captured(1);
            continue;
        }
        if (line.startsWith(QLatin1String("Rss:")))
            byFile[current] += line.mid(4).trimmed().section(u' ', 0, 0).toLong();
    }
    std::vector<std::pair<long, QString>> sorted;
    for (const auto& [file, kib] : byFile)
        sorted.emplace_back(kib, file);
    std::sort(sorted.rbegin(), sorted.rend());
    std::fprintf(stderr, "resident by mapping, %s (KiB):\n", when);
    for (size_t i = 0; i < std::min<size_t>(sorted.size(), 40); ++i)
        std::fprintf(stderr, "  %8ld %s\n", sorted[i].first, qPrintable(sorted[i].second));
}

// With LARKSPAN_BENCH_EXIT_AT=before|one the probe ends at once at that point (before the opening,
// or after one opening and closing, released) without freeing anything: run under heaptrack, what
// it reports as leaked is the heap alive there, and two such runs diffed give the window's share.
void stopHereIfAsked(const char* point)
{
    if (qEnvironmentVariable("LARKSPAN_BENCH_EXIT_AT") == QLatin1String(point)) {
        std::fflush(stdout);
        std::_Exit(0);
    }
}

// The calling thread's CPU time (ns).
qint64 threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The longest the main thread went without returning to its event loop while it runs (ms): a
// zero-time timer fires at every pass of the loop. The most CPU time the main thread spent in one
// hold is kept beside it: on a busy machine the wall time of a hold also counts the time the
// thread waited for a core.
class StallWatch {
public:
    StallWatch()
    {
        m_pass.setInterval(0);
        QObject::connect(&m_pass, &QTimer::timeout, &m_pass, [this] { pass(); });
        m_since.start();
        m_sinceCpu = threadCpuNs();
        m_pass.start();
    }
    double longestMs()
    {
        pass();
        return double(m_longest) / 1e6;
    }
    // The most CPU time the main thread spent in one hold (on a busy machine the longest hold by
    // wall time may be one where it mostly waited for a core).
    double longestCpuMs()
    {
        pass();
        return double(m_longestCpu) / 1e6;
    }

private:
    void pass()
    {
        const qint64 held = m_since.nsecsElapsed();
        const qint64 cpu = threadCpuNs();
        m_longest = std::max(m_longest, held);
        m_longestCpu = std::max(m_longestCpu, cpu - m_sinceCpu);
        if (m_tell && held > 16000000)
            std::fprintf(stderr, "hold %.1f ms (cpu %.1f ms) ending at %.1f ms (monotonic %.6f s)\n",
                         double(held) / 1e6, double(cpu - m_sinceCpu) / 1e6, double(m_started.nsecsElapsed()) / 1e6,
                         double(monotonicNs()) / 1e9);
        m_since.restart();
        m_sinceCpu = cpu;
    }

    QTimer m_pass;
    QElapsedTimer m_since;
    QElapsedTimer m_started = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    qint64 m_sinceCpu = 0;
    qint64 m_longest = 0;
    qint64 m_longestCpu = 0;
    // Each hold over a frame said on the error stream as it ends (LARKSPAN_BENCH_HOLDS=1).
    const bool m_tell = qEnvironmentVariableIntValue("LARKSPAN_BENCH_HOLDS") != 0;
};

void waitMs(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The median of `values` (-1 when there are none).
double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const size_t half = values.size() / 2;
    return values.size() % 2 ? values[half] : (values[half - 1] + values[half]) / 2;
}

// Typing in a fresh process: the window built ahead as the program builds it, then opened, and a
// word typed after a moment, a key at a time, each after the frame of the one before; then the
// window closes (the field emptied) and opens again for the next word. Prints one line "probe
// key=value ...": the session's first key (from the press to the first frame showing the list for
// it), the first key of the later openings and the keys after the first (medians), and whether
// every one of those frames showed a row selected.
int runTypingProbe(int n)
{
    QTemporaryDir folder;
    Popover p(n, folder.path() + QStringLiteral("/history"));
    QCoreApplication::processEvents();
    {
        QEventLoop loop;
        QObject::connect(p.host.get(), &PopoverHost::prepared, &loop, &QEventLoop::quit);
        p.host->prepareSoon();
        if (p.host->isPreparing())
            loop.exec();
    }
    waitMs(200);
    // Words of the history's texts; a word's first letter is in every entry ("lazy") or in some
    // ("7" of the entries' numbers), and no two words start alike (each first key is a new term).
    // Each word is followed by two BackSpaces; the first word's second BackSpace comes after its
    // last letter typed again, so that the session's first and second BackSpace make the same
    // change: "fox" to "fo" lists again the rows "fox" left out, here and there in the history.
    const QStringList words{QStringLiteral("fox"),  QStringLiteral("lazy"),  QStringLiteral("7919"),
                            QStringLiteral("dog"),  QStringLiteral("brown"), QStringLiteral("jumps"),
                            QStringLiteral("quick")};
    double first = -1, firstCpu = -1;
    std::vector<double> reopened, next, reopenedCpu, nextCpu;
    double firstBack = -1, firstBackCpu = -1, secondBack = -1, secondBackCpu = -1;
    std::vector<double> laterBack, laterBackCpu;
    int backs = 0; // BackSpaces so far
    bool allSelected = true;
    bool firstSelected = false;
    for (qsizetype w = 0; w < words.size(); ++w) {
        const QString word = words.at(w);
        const QString keys = w == 0 ? word + u'\b' + word.back() + u'\b' : word + QStringLiteral("\b\b");
        const std::vector<Popover::Typed> typed = p.openAndType(keys, 150);
        if (typed.size() != size_t(keys.size()))
            return 1;
        for (size_t k = 0; k < typed.size(); ++k) {
            if (typed[k].ns < 0)
                return 1;
            allSelected = allSelected && typed[k].selected;
            const double ms = double(typed[k].ns) / 1e6;
            const double cpu = double(typed[k].cpuNs) / 1e6;
            const bool back = keys.at(qsizetype(k)) == u'\b';
            if (qEnvironmentVariableIntValue("LARKSPAN_BENCH_KEYS") != 0)
                std::fprintf(stderr, "key '%s' of \"%s\": %.2f ms (main thread's CPU %.2f ms), %s\n",
                             back ? "BackSpace" : qPrintable(keys.mid(qsizetype(k), 1)), qPrintable(word), ms, cpu,
                             typed[k].selected ? "selected" : "NONE SELECTED");
            if (back) {
                ++backs;
                if (backs == 1) {
                    firstBack = ms;
                    firstBackCpu = cpu;
                } else if (backs == 2) {
                    secondBack = ms;
                    secondBackCpu = cpu;
                } else {
                    laterBack.push_back(ms);
                    laterBackCpu.push_back(cpu);
                }
            } else if (w == 0 && k == 0) {
                first = ms;
                firstCpu = cpu;
                firstSelected = typed[k].selected;
            } else if (k == 0) {
                reopened.push_back(ms);
                reopenedCpu.push_back(cpu);
            } else {
                next.push_back(ms);
                nextCpu.push_back(cpu);
            }
        }
    }
    std::printf("probe first_key_ms=%.2f first_key_cpu_ms=%.2f first_key_selected=%d reopened_key_ms=%.2f "
                "reopened_key_cpu_ms=%.2f next_key_ms=%.2f next_key_cpu_ms=%.2f first_back_ms=%.2f "
                "first_back_cpu_ms=%.2f second_back_ms=%.2f second_back_cpu_ms=%.2f later_back_ms=%.2f "
                "later_back_cpu_ms=%.2f all_selected=%d\n",
                first, firstCpu, firstSelected ? 1 : 0, median(reopened), median(reopenedCpu), median(next),
                median(nextCpu), firstBack, firstBackCpu, secondBack, secondBackCpu, median(laterBack),
                median(laterBackCpu), allSelected ? 1 : 0);
    std::fflush(stdout);
    return 0;
}

// One probe in this process: prints one line "probe key=value ...".
int runProbe(const QString& kind, int n)
{
    QTemporaryDir folder;
    Popover p(n, folder.path() + QStringLiteral("/history"));
    QCoreApplication::processEvents();
    // The search fields are folded off the main thread as soon as the window's state is made: the
    // memory before the opening counts them, as it does in the program once it had an idle moment.
    FoldedHistory::of(*p.store).current();
    const long before = residentKiB();
    const Resident beforeParts = residentParts();
    const size_t heapBefore = mallinfo2().uordblks;
    tellMappings("before");
    stopHereIfAsked("before");
    double buildMs = 0;
    double buildStallMs = 0;
    double buildStallCpuMs = 0;
    if (kind == QLatin1String("ahead")) {
        QElapsedTimer clock;
        clock.start();
        StallWatch stalls;
        QEventLoop loop;
        QObject::connect(p.host.get(), &PopoverHost::prepared, &loop, &QEventLoop::quit);
        p.host->prepareSoon();
        if (p.host->isPreparing())
            loop.exec();
        buildMs = double(clock.nsecsElapsed()) / 1e6;
        buildStallMs = stalls.longestMs();
        buildStallCpuMs = stalls.longestCpuMs();
        waitMs(200);
    }
    double openStallMs = 0;
    double openStallCpuMs = 0;
    qint64 first = 0;
    {
        StallWatch stalls;
        first = p.openToFirstFrame();
        openStallMs = stalls.longestMs();
        openStallCpuMs = stalls.longestCpuMs();
    }
    const double toggleMs = double(p.toggleNs) / 1e6;
    const int frames = p.frames;
    const long afterClose = residentKiB();
    waitMs(PopoverHost::releaseAfterMs + 500);
    const long one = residentKiB();
    const Resident oneParts = residentParts();
    const size_t heapOne = mallinfo2().uordblks;
    tellMappings("after one opening, released");
    stopHereIfAsked("one");
    for (int i = 1; i < 100; ++i)
        p.openToFirstFrame();
    waitMs(PopoverHost::releaseAfterMs + 500);
    const long hundred = residentKiB();
    const Resident hundredParts = residentParts();
    const size_t heapHundred = mallinfo2().uordblks;
    // Scrolling: 120 steps of 60 px (a wheel's notch or a flick's frame), each drawn.
    const std::optional<std::pair<double, double>> scroll = p.scrollFrames(120, 60);
    // The settings shown for the first time in this window.
    const double settingsMs = p.settingsToFrame();
    std::printf(
        "probe toggle_ms=%.1f frames=%d first_ms=%.1f build_ms=%.1f build_stall_ms=%.1f build_stall_cpu_ms=%.1f "
        "open_stall_ms=%.1f open_stall_cpu_ms=%.1f "
        "rss_before_kib=%ld "
        "rss_closed_kib=%ld rss_one_kib=%ld rss_100_kib=%ld "
        "anon_before_kib=%ld anon_one_kib=%ld anon_100_kib=%ld files_before_kib=%ld files_one_kib=%ld "
        "files_100_kib=%ld scroll_ms=%.2f scroll_cpu_ms=%.2f heap_before_kib=%zu heap_one_kib=%zu "
        "heap_100_kib=%zu settings_ms=%.1f\n",
        toggleMs, frames, first < 0 ? -1.0 : double(first) / 1e6, buildMs, buildStallMs, buildStallCpuMs, openStallMs,
        openStallCpuMs, before, afterClose, one, hundred, beforeParts.anonymous, oneParts.anonymous,
        hundredParts.anonymous, beforeParts.files, oneParts.files, hundredParts.files, scroll ? scroll->first : -1.0,
        scroll ? scroll->second : -1.0, heapBefore / 1024, heapOne / 1024, heapHundred / 1024, settingsMs);
    std::fflush(stdout);
    return first < 0 ? 1 : 0;
}

// Runs one probe in a fresh process of this program and gives its figures (empty when it failed).
std::map<QString, double> probe(const QString& kind, int n, const QString& backend)
{
    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // "software" is the program's own choice (nothing set: the windows choose it themselves, and
    // choose what goes with it); another backend is asked for as a user would.
    environment.remove(QStringLiteral("QT_QUICK_BACKEND"));
    if (backend != QLatin1String("software"))
        environment.insert(QStringLiteral("QT_QUICK_BACKEND"), backend);
    run.setProcessEnvironment(environment);
    run.setProcessChannelMode(QProcess::SeparateChannels);
    run.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--popover_probe=") + kind, QStringLiteral("--popover_entries=%1").arg(n)});
    std::map<QString, double> figures;
    if (!run.waitForFinished(300000) || run.exitCode() != 0) {
        std::fprintf(stderr, "probe %s %d %s failed: %s\n", qPrintable(kind), n, qPrintable(backend),
                     run.readAllStandardError().constData());
        return figures;
    }
    for (const QString& line : QString::fromUtf8(run.readAllStandardOutput()).split(u'\n')) {
        if (!line.startsWith(QLatin1String("probe ")))
            continue;
        for (const QString& pair : line.mid(6).split(u' ', Qt::SkipEmptyParts)) {
            const qsizetype equals = pair.indexOf(u'=');
            figures[pair.left(equals)] = pair.mid(equals + 1).toDouble();
        }
    }
    return figures;
}

// The other clipboard manager's figures from the side-by-side run on this kind of machine (it is
// not run here): its first show of the window, and its memory with its helper processes after a
// search, at 100,000 entries.
constexpr double kOtherFirstShowMs[2] = {65, 85};
constexpr double kOtherWithHelpersMiB = 111;

// The goals for the program's own way (built ahead, software scene graph) at 100,000 entries.
void printGoals(const std::map<QString, double>& f)
{
    const auto at = [&f](const char* key) {
        const auto found = f.find(QString::fromLatin1(key));
        return found == f.end() ? -1.0 : found->second;
    };
    const auto verdict = [](bool met) { return met ? "met" : "NOT met"; };
    const double first = at("first_ms");
    const double one = at("rss_one_kib") / 1024.0;
    const double hundred = at("rss_100_kib") / 1024.0;
    std::printf("\nGoals at 100,000 entries (the program's own way: built ahead, software scene graph):\n");
    std::printf("  first opening to content  %7.1f ms   goal <= the other manager's first show (%.0f-%.0f ms): %s\n",
                first, kOtherFirstShowMs[0], kOtherFirstShowMs[1],
                verdict(first >= 0 && first <= kOtherFirstShowMs[1]));
    // Wall time, which on a busy machine also counts the waits for a core; the most CPU time the
    // main thread spent in one hold beside it.
    std::printf("  longest hold building     %7.1f ms   (most CPU in one: %.1f ms) goal <= 16 ms: %s (by CPU: %s)\n",
                at("build_stall_ms"), at("build_stall_cpu_ms"),
                verdict(at("build_stall_ms") >= 0 && at("build_stall_ms") <= 16),
                verdict(at("build_stall_cpu_ms") >= 0 && at("build_stall_cpu_ms") <= 16));
    std::printf("  longest hold opening      %7.1f ms   (most CPU in one: %.1f ms) goal <= 16 ms: %s (by CPU: %s)\n",
                at("open_stall_ms"), at("open_stall_cpu_ms"),
                verdict(at("open_stall_ms") >= 0 && at("open_stall_ms") <= 16),
                verdict(at("open_stall_cpu_ms") >= 0 && at("open_stall_cpu_ms") <= 16));
    std::printf("  RSS after one opening     %7.1f MiB  goal <= the other manager with its helpers (%.0f MiB): %s\n",
                one, kOtherWithHelpersMiB, verdict(one > 0 && one <= kOtherWithHelpersMiB));
    std::printf("  RSS after 100 openings    %7.1f MiB  goal: no growth over one opening (+%.1f MiB): %s\n", hundred,
                hundred - one, verdict(hundred > 0 && hundred - one <= 2));
}

// The machine's load averages over 1, 5 and 15 minutes (other programs share its cores).
QString loadAverages()
{
    QFile load(QStringLiteral("/proc/loadavg"));
    if (!load.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    return QString::fromLatin1(load.readAll()).section(u' ', 0, 2);
}

// The median of each figure over the rounds that gave one.
std::map<QString, double> medians(const std::vector<std::map<QString, double>>& rounds)
{
    std::map<QString, std::vector<double>> values;
    for (const auto& figures : rounds)
        for (const auto& [key, value] : figures)
            values[key].push_back(value);
    std::map<QString, double> middle;
    for (auto& [key, list] : values) {
        std::sort(list.begin(), list.end());
        const size_t half = list.size() / 2;
        middle[key] = list.size() % 2 ? list[half] : (list[half - 1] + list[half]) / 2;
    }
    return middle;
}

// `smallestOnly`: one probe, the smallest (a run narrowed by a filter, such as CI's smoke run).
// `rounds`: how often each probe runs (the rows alternate within a round); medians are printed.
void printProbes(bool smallestOnly, int rounds)
{
    struct Row {
        const char* kind;
        int n;
        const char* backend;
    };
    const Row rows[] = {{"ahead", 1000, "software"}, {"ahead", 100000, "software"}, {"cold", 100000, "software"},
                        {"ahead", 1000, "rhi"},      {"ahead", 100000, "rhi"},      {"cold", 100000, "rhi"}};
    const size_t rowCount = smallestOnly ? 1 : std::size(rows);
    std::printf("\nFirst opening of a session (hot key to the first frame with rows) and memory, each in a fresh "
                "process\n(ahead: built hidden in slices first; cold: the opening builds everything; RSS in MiB; "
                "stall b/o: longest time the main thread was held while building / opening, ms; CPU b/o: the "
                "most of its CPU time in one hold; goal <= 16 ms; anon/files: the anonymous and file-backed parts "
                "of \"released\"; scroll/cpu: a 60-px step of the list to its frame, and the process's CPU time "
                "for it, ms; settings: asking for the settings to the frame that shows them, ms; heap +: the heap "
                "in use after one opening, released, over the heap before, MiB); median of %d round(s), load average "
                "%s before, ",
                rounds, qPrintable(loadAverages()));
    std::vector<std::vector<std::map<QString, double>>> runs(rowCount);
    for (int round = 0; round < rounds; ++round) {
        for (size_t i = 0; i < rowCount; ++i) {
            std::map<QString, double> f =
                probe(QString::fromLatin1(rows[i].kind), rows[i].n, QString::fromLatin1(rows[i].backend));
            if (!f.empty())
                runs[i].push_back(std::move(f));
        }
    }
    std::printf("%s after:\n", qPrintable(loadAverages()));
    std::printf("  %-5s %-8s %7s | %9s %9s %11s %11s %11s %8s | %10s %10s %10s %11s %7s %10s\n", "build", "scene",
                "entries", "first ms", "build ms", "stall b/o", "CPU b/o", "scroll/cpu", "settings", "RSS before",
                "RSS 1 open", "released", "anon/files", "heap +", "RSS 100");
    const auto mib = [](double kib) { return kib / 1024.0; };
    std::map<QString, double> ahead100k;
    for (size_t i = 0; i < rowCount; ++i) {
        const Row& row = rows[i];
        if (runs[i].empty()) {
            std::printf("  %-5s %-8s %7d | failed\n", row.kind, row.backend, row.n);
            continue;
        }
        const std::map<QString, double> f = medians(runs[i]);
        if (i == 1)
            ahead100k = f;
        const auto at = [&f](const char* key) {
            const auto found = f.find(QString::fromLatin1(key));
            return found == f.end() ? -1.0 : found->second;
        };
        std::printf("  %-5s %-8s %7d | %9.1f %9.1f %5.1f/%5.1f %5.1f/%5.1f %5.1f/%5.1f %8.1f | %10.1f %10.1f %10.1f "
                    "%5.1f/%5.1f %7.1f %10.1f\n",
                    row.kind, row.backend, row.n, at("first_ms"), at("build_ms"), at("build_stall_ms"),
                    at("open_stall_ms"), at("build_stall_cpu_ms"), at("open_stall_cpu_ms"), at("scroll_ms"),
                    at("scroll_cpu_ms"), at("settings_ms"), mib(at("rss_before_kib")), mib(at("rss_closed_kib")),
                    mib(at("rss_one_kib")), mib(at("anon_one_kib")), mib(at("files_one_kib")),
                    mib(at("heap_one_kib") - at("heap_before_kib")), mib(at("rss_100_kib")));
    }
    std::printf("  (RSS 1 open: right after the first closing; released: %d ms later, when the hidden window let go "
                "of what it needs only on screen; RSS 100: after 100 openings and closings, released)\n",
                PopoverHost::releaseAfterMs);
    if (!ahead100k.empty())
        printGoals(ahead100k);
}

// The typing probes (runTypingProbe) at 1,000 and 100,000 entries, alternating within each round;
// medians printed, and the first key's goal: at 100,000 entries at most twice its time at 1,000.
// `smallestOnly`: 1,000 entries only (a run narrowed by a filter, such as CI's smoke run).
void printTypingProbes(bool smallestOnly, int rounds)
{
    const std::vector<int> sizes = smallestOnly ? std::vector<int>{1000} : std::vector<int>{1000, 100000};
    std::printf("\nTyping in the window, each in a fresh process (built ahead, software scene graph): from a key's "
                "press to the first frame showing the list for it, ms; the session's first key, the first key of "
                "later openings, the keys after the first; BackSpace after each word, twice: the session's first, "
                "its second, the later ones (main thread's CPU ms beside); selected: every such frame showed a row "
                "selected; median of %d round(s), load average %s before, ",
                rounds, qPrintable(loadAverages()));
    std::map<int, std::vector<std::map<QString, double>>> runs;
    for (int round = 0; round < rounds; ++round)
        for (const int n : sizes) {
            std::map<QString, double> f = probe(QStringLiteral("typing"), n, QStringLiteral("software"));
            if (!f.empty())
                runs[n].push_back(std::move(f));
        }
    std::printf("%s after:\n", qPrintable(loadAverages()));
    std::printf("  %7s | %9s %9s %9s | %13s %13s %13s | %8s\n", "entries", "first key", "reopened", "next",
                "1st BackSp", "2nd BackSp", "later BackSp", "selected");
    std::map<int, std::map<QString, double>> middle;
    for (const int n : sizes) {
        if (runs[n].empty()) {
            std::printf("  %7d | failed\n", n);
            continue;
        }
        std::map<QString, double> f = medians(runs[n]);
        // Selected in every round, not in the middle one.
        double selected = 1;
        for (const auto& run : runs[n])
            selected = std::min(
                selected, run.count(QStringLiteral("all_selected")) ? run.at(QStringLiteral("all_selected")) : 0.0);
        f[QStringLiteral("all_selected")] = selected;
        std::printf("  %7d | %9.2f %9.2f %9.2f | %6.2f/%6.2f %6.2f/%6.2f %6.2f/%6.2f | %8s\n", n,
                    f[QStringLiteral("first_key_ms")], f[QStringLiteral("reopened_key_ms")],
                    f[QStringLiteral("next_key_ms")], f[QStringLiteral("first_back_ms")],
                    f[QStringLiteral("first_back_cpu_ms")], f[QStringLiteral("second_back_ms")],
                    f[QStringLiteral("second_back_cpu_ms")], f[QStringLiteral("later_back_ms")],
                    f[QStringLiteral("later_back_cpu_ms")], selected > 0 ? "yes" : "NO");
        middle[n] = f;
    }
    if (middle.count(1000) && middle.count(100000)) {
        const double small = middle[1000][QStringLiteral("first_key_ms")];
        const double large = middle[100000][QStringLiteral("first_key_ms")];
        std::printf("  first key at 100,000 entries %.2f ms, at 1,000 %.2f ms: ratio %.2f (goal <= 2: %s); later "
                    "keys' ratio %.2f\n",
                    large, small, large / small, large / small <= 2 ? "met" : "NOT met",
                    middle[100000][QStringLiteral("next_key_ms")] / middle[1000][QStringLiteral("next_key_ms")]);
    }
    for (const auto& [n, f] : middle) {
        const double firstBack = f.at(QStringLiteral("first_back_ms"));
        const double secondBack = f.at(QStringLiteral("second_back_ms"));
        // Both make the same change: a millisecond either way is the machine's, not the program's.
        std::printf("  first BackSpace at %d entries %.2f ms, the second %.2f ms (goal: no more, give or take 1 ms: "
                    "%s)\n",
                    n, firstBack, secondBack, firstBack <= secondBack + 1 ? "met" : "NOT met");
    }
}

// With LARKSPAN_BENCH_HOLDS=1: every event the main thread took more than half a frame over is said on
// the error stream (receiver's class, event type, the main thread's CPU time in it).
class WatchedApplication : public QGuiApplication {
public:
    using QGuiApplication::QGuiApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        if (m_depth > 0 || !m_tell)
            return QGuiApplication::notify(receiver, event);
        ++m_depth;
        QElapsedTimer timer;
        timer.start();
        const qint64 cpu = threadCpuNs();
        const QString what = QString::fromLatin1(receiver->metaObject()->className()) + u' ' + receiver->objectName();
        const int type = int(event->type());
        const bool done = QGuiApplication::notify(receiver, event);
        const qint64 held = timer.nsecsElapsed();
        if (held > 8000000)
            std::fprintf(stderr, "  event %d to %s: %.1f ms (cpu %.1f ms)\n", type, qPrintable(what),
                         double(held) / 1e6, double(threadCpuNs() - cpu) / 1e6);
        --m_depth;
        return done;
    }

private:
    int m_depth = 0;
    const bool m_tell = qEnvironmentVariableIntValue("LARKSPAN_BENCH_HOLDS") != 0;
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
            state.SkipWithError("no frame within a minute");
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

// The first key typed after an opening, to the first frame showing the list for it: each run opens
// the window, waits a moment, types one letter (a new term each run) and closes it, the field
// emptied.
void BM_FirstKeyToFrame(benchmark::State& state)
{
    Popover& p = popover(int(state.range(0)));
    const QString letters = QStringLiteral("lazydogbrwnjumpsqick");
    qsizetype i = 0;
    for (auto _ : state) {
        p.view->query()->pipeline().forgetSearches(); // a new term each run, as in a new session
        const std::vector<Popover::Typed> typed = p.openAndType(letters.at(i++ % letters.size()), 100);
        if (typed.size() != 1 || typed.front().ns < 0) {
            state.SkipWithError("no frame within a minute");
            break;
        }
        if (!typed.front().selected) {
            state.SkipWithError("no row selected after the key");
            break;
        }
        state.SetIterationTime(double(typed.front().ns) / 1e9);
    }
}
BENCHMARK(BM_FirstKeyToFrame)->Arg(1000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    g_home = &home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    QString probeKind;
    int probeEntries = 1000;
    bool listing = false;  // only the benchmarks' names are wanted
    bool filtered = false; // some benchmarks only: the probes shrink to the smallest
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        listing = listing || argument.startsWith(QLatin1String("--benchmark_list_tests"));
        filtered = filtered || argument.startsWith(QLatin1String("--benchmark_filter="));
        if (argument.startsWith(QLatin1String("--popover_probe=")))
            probeKind = argument.section(u'=', 1);
        else if (argument.startsWith(QLatin1String("--popover_entries=")))
            probeEntries = argument.section(u'=', 1).toInt();
    }
    WatchedApplication app(argc, argv);
    if (probeKind == QLatin1String("typing"))
        return runTypingProbe(probeEntries);
    if (!probeKind.isEmpty())
        return runProbe(probeKind, probeEntries);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (listing)
        return 0;
    std::printf("\nFirst opening in this process (after the other sizes' windows), hot key to first frame:\n");
    for (const auto& [n, ns] : g_firstOpening) {
        if (ns < 0)
            std::printf("  %6d entries: no frame within a minute\n", n);
        else
            std::printf("  %6d entries: %.1f ms\n", n, double(ns) / 1e6);
    }
    g_popovers.clear();
    // LARKSPAN_BENCH_ROUNDS=N: each probe N times, medians printed (the machine's load moves them).
    printProbes(filtered, std::max(1, qEnvironmentVariableIntValue("LARKSPAN_BENCH_ROUNDS")));
    printTypingProbes(filtered, std::max(1, qEnvironmentVariableIntValue("LARKSPAN_BENCH_ROUNDS")));
    return 0;
}
