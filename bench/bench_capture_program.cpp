// The real program (larkspan) recording copies that another program makes in quick succession,
// under the test display (run it inside scripts/env-session). Each run starts the program in a home
// of its own (an empty history, a history limit above every run's copies, the welcome already
// seen), waits until it has recorded a first copy, then has another program copy distinct texts:
// - ProgramCopies10ms/copies:N/later_s:S, ProgramCopies5ms/...: N copies 10 (5) ms apart at once,
//   while the window is being built ahead; when S > 0, N more S seconds after the start, with the
//   window built and hidden.
// - ProgramCopiesWindowOpen10ms/copies:N, ...5ms: N copies once the window is built and open (a
//   second start of the program opens the running one's window).
// - ProgramFlood/copies:N: N copies 1 ms apart (hundreds of takes a second) with the window built:
//   whether the last one is recorded and how long after the flood; then another flood, and how long
//   the program takes to end when asked during it.
// - ProgramPictureMemory/pictures:N/after_s:S: N screenshots (1280x800, distinct) copied 200 ms
//   apart, all read (text and labels) in the program's reader process; the program's memory (RSS)
//   before them, at its peak while they are copied and read, and S seconds after the last is read;
//   the reader process's peak and whether one still runs then. Goal: the program back within 20 MiB
//   of where it was before them (rss_kept_mib <= 20).
// The program is then asked to end (SIGTERM) and the copies are counted in the history it saved.
// LARKSPAN_BENCH_PROGRAM names another build of the program to measure (to compare two builds).
//
// Counters: copies (made) and recorded_pct (the share of them in the history) of each phase
// (_later, _open), in_order (the history holds them in copy order), main_cpu_ms (the processor time
// of the program's main thread from the first copy to the last one recorded, or to the end of the
// wait), replaced_early (copies the copying program itself replaced within half the interval: it
// runs late on a busy machine, then copies in a hurry), replaced_unanswered (copies the program
// passed over because the next one was made before their owner answered: what their owner
// answers after that may be the next copy's, and is never recorded for them; such a copy is lost,
// never recorded with the next copy's text), last_ms (from the last copy made until it shows in
// the saved history; the history is saved 0.35 s after a change, and is looked at every 50 ms),
// quit_ms (SIGTERM to the end); of a flood also recorded (its copies in the history) and
// main_cpu_ms_per_copy (main_cpu_ms over them: what each copy the program took cost its main
// thread).
// The goal: at least 97.5% (195 of 200) in every phase at 10 ms; the last copy of a flood recorded
// and the program ending within a second of SIGTERM.
#include "platform/linux/FileKeyStore.h"
#include "platform/linux/SecretServiceKeyStore.h"
#include "settings/AppDefaults.h"
#include "settings/AppSettings.h"
#include "settings/DefaultsStore.h"
#include "support/AppPaths.h"
#include "support/EventLog.h"
#include "support/SecureFile.h"
#include "support/Vault.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <optional>
#include <unistd.h>

using namespace larkspan;

namespace {

#if defined(LARKSPAN_PROGRAM) && defined(LARKSPAN_CLIP_OWNER)

// HOME and the XDG folders in a fresh temporary folder, for this process and the programs it
// starts, while the object lives.
class Home {
public:
    Home()
    {
        for (const char* name : kVars)
            m_saved.append(qgetenv(name));
        const QString root = m_dir.path();
        const QStringList folders{QString(), QStringLiteral("/.local/share"), QStringLiteral("/.config"),
                                  QStringLiteral("/.cache"), QStringLiteral("/.local/state")};
        for (int i = 0; i < 5; ++i) {
            QDir().mkpath(root + folders[i]);
            qputenv(kVars[i], (root + folders[i]).toUtf8());
        }
    }
    ~Home()
    {
        for (int i = 0; i < 5; ++i)
            qputenv(kVars[i], m_saved[i]);
    }
    Home(const Home&) = delete;
    Home& operator=(const Home&) = delete;

private:
    static constexpr const char* kVars[5] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
                                             "XDG_STATE_HOME"};
    QTemporaryDir m_dir;
    QList<QByteArray> m_saved;
};

QString programPath()
{
    const QString other = qEnvironmentVariable("LARKSPAN_BENCH_PROGRAM");
    return other.isEmpty() ? QStringLiteral(LARKSPAN_PROGRAM) : other;
}

void spin(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
}

// The history the program saved, newest first; nullopt while there is none that opens.
std::optional<QStringList> savedTexts(const Vault* vault)
{
    const SecureFile::ReadResult stored =
        SecureFile::read(AppPaths::standardApplicationFolder() + QStringLiteral("/history.json"), vault);
    if (!stored.ok())
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(stored.bytes);
    if (!document.isArray())
        return std::nullopt;
    QStringList texts;
    for (const QJsonValue& value : document.array())
        texts << value.toObject().value(QStringLiteral("text")).toString();
    return texts;
}

// The processor time the thread has run so far, in ms to the nanosecond (the scheduler's own count,
// finer than the clock ticks of /proc's stat; the main thread: tid == pid).
double threadRunMs(qint64 pid, qint64 tid)
{
    QFile stat(QStringLiteral("/proc/%1/task/%2/schedstat").arg(pid).arg(tid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    return double(stat.readAll().split(' ').value(0).toLongLong()) / 1e6;
}

// The program under measure, its output (merged) kept as it comes.
class Program {
public:
    explicit Program(bool readPictures = false)
    {
        DefaultsStore defaults(AppDefaults::standardPath(AppPaths::standardConfigFolder()));
        AppSettings settings(defaults, {});
        settings.setHistoryLimit(2000);
        settings.setHasSeenWelcome(true);
        settings.setReadPictureText(readPictures);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Says when the window has been built ahead, and each copy passed over unread (on the
        // thread that reads the copies, not the main thread).
        const QString rules = environment.value(QStringLiteral("QT_LOGGING_RULES"));
        environment.insert(QStringLiteral("QT_LOGGING_RULES"),
                           (rules.isEmpty() ? QString() : rules + u';')
                               + QStringLiteral("larkspan.window.debug=true;larkspan.platform.x11.copies.debug=true"));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(programPath(), {});
        m_process.waitForStarted(10000);
        m_started.start();
    }
    ~Program()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
        // What the program said, for a look at what it did (LARKSPAN_BENCH_LOG names the file).
        if (const QString log = qEnvironmentVariable("LARKSPAN_BENCH_LOG"); !log.isEmpty()) {
            QFile file(log);
            if (file.open(QIODevice::WriteOnly | QIODevice::Append))
                file.write(output());
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool running() const { return m_process.state() == QProcess::Running; }
    qint64 pid() const { return m_process.processId(); }
    qint64 sinceStartMs() const { return m_started.elapsed(); }
    const QByteArray& output()
    {
        m_output += m_process.readAll();
        return m_output;
    }
    // The key the program found or made in this home and the session's keyring.
    const Vault* vault()
    {
        if (!m_vault) {
            const AppPaths paths = AppPaths::standard();
            SecretServiceKeyStore secretService;
            FileKeyStore keyFile(paths.config);
            EventLog log(std::nullopt);
            m_vault = Vault::lookUpAndRecord({&secretService, &keyFile}, paths.keyLocationMarker(), log).vault;
        }
        return m_vault ? &*m_vault : nullptr;
    }
    // Waits until the saved history holds `text` (true), the program ends or `ms` pass.
    bool waitForSaved(const QString& text, int ms)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms && running()) {
            output();
            if (QFile::exists(AppPaths::standardApplicationFolder() + QStringLiteral("/history.json"))) {
                if (const auto texts = savedTexts(vault()); texts && texts->contains(text))
                    return true;
            }
            spin(50);
        }
        return false;
    }
    bool waitForOutput(const QByteArray& line, int ms)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms && running() && !output().contains(line))
            spin(20);
        return output().contains(line);
    }
    // SIGTERM; the milliseconds until the program ended (-1: not within 30 s).
    qint64 end()
    {
        QElapsedTimer timer;
        timer.start();
        if (running())
            ::kill(pid_t(pid()), SIGTERM);
        while (running() && timer.elapsed() < 30'000) {
            output();
            m_process.waitForFinished(20);
        }
        return running() ? -1 : timer.elapsed();
    }

private:
    QProcess m_process;
    QByteArray m_output;
    QElapsedTimer m_started;
    std::optional<Vault> m_vault;
};

// The copying helper: one copy served until ended, or a sequence.
class Copier {
public:
    explicit Copier(const QStringList& arguments)
    {
        m_process.start(QStringLiteral(LARKSPAN_CLIP_OWNER), arguments);
        m_process.waitForStarted(10000);
    }
    ~Copier()
    {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
    Copier(const Copier&) = delete;
    Copier& operator=(const Copier&) = delete;
    // How many copies of a sequence the helper replaced sooner than `ms` after making them (a
    // helper that falls behind on a busy machine makes its next copies in a hurry).
    int replacedWithin(double ms) const
    {
        QHash<int, qint64> at;
        for (const QByteArray& line : m_output.split('\n')) {
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() == 3 && parts[0] == "COPY")
                at.insert(parts[1].toInt(), parts[2].toLongLong());
        }
        int count = 0;
        for (auto it = at.cbegin(); it != at.cend(); ++it)
            if (at.contains(it.key() + 1) && double(at.value(it.key() + 1) - it.value()) / 1e6 < ms)
                ++count;
        return count;
    }
    bool waitFor(const QByteArray& line, int ms)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms && !m_output.contains(line) && m_process.state() != QProcess::NotRunning) {
            spin(2);
            m_output += m_process.readAllStandardOutput();
        }
        m_output += m_process.readAllStandardOutput();
        return m_output.contains(line);
    }

private:
    QProcess m_process;
    QByteArray m_output;
};

// Waits until the program records copies: a copy is made again (what is on the clipboard when the
// program starts is never recorded) until one is in the saved history.
bool waitUntilRecording(Program& program)
{
    for (int attempt = 0; attempt < 60 && program.running(); ++attempt) {
        const QString text = QStringLiteral("first copy %1").arg(attempt);
        Copier copy({QStringLiteral("set"), QStringLiteral("text/plain=") + text});
        if (!copy.waitFor("READY", 10000))
            continue;
        if (program.waitForSaved(text, 1500))
            return true;
    }
    return false;
}

// The popover's window built ahead (the program says so in its debug output).
constexpr QByteArrayView kBuiltAhead = "the popover's window was built ahead";

// Whether the program records copies and has built its window ahead (a loaded machine builds it
// in minutes); else the benchmark is skipped with the reason.
bool recordingWithTheWindowBuilt(benchmark::State& state, Program& program)
{
    if (waitUntilRecording(program) && program.waitForOutput(kBuiltAhead.toByteArray(), 180'000))
        return true;
    state.SkipWithError("the program recorded no copy or built no window");
    return false;
}

// A benchmark of the real program runs once at each size, timed by itself, in milliseconds.
void oneRunEach(benchmark::internal::Benchmark* b)
{
    b->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}

struct PhaseResult {
    int copies = 0;
    int recorded = 0;
    bool inOrder = true;
    bool lastRecorded = false;
    int replacedEarly = 0; // copies the helper replaced within half the interval
    // Copies the program passed over because a newer one was made before their owner answered (an
    // answer after that may hold the newer copy's content, and is never taken for the older one).
    int replacedUnanswered = 0;
    double mainCpuMs = 0;
    double lastMs = -1;
};

// The program says so for each copy whose owner had not answered before a newer copy was made.
constexpr QByteArrayView kReplacedUnanswered = "a copy was replaced before its owner answered";

// Another program copies `copies` texts PREFIX-1 ... PREFIX-N `interval` ms apart.
PhaseResult copySequence(Program& program, const QString& prefix, int copies, int interval)
{
    PhaseResult result;
    result.copies = copies;
    const qsizetype saidBefore = program.output().size();
    const double cpuBefore = threadRunMs(program.pid(), program.pid());
    Copier copier({QStringLiteral("sequence"), QString::number(copies), QString::number(interval), prefix});
    if (!copier.waitFor("DONE", 60'000 + copies * interval * 4))
        return result;
    result.replacedEarly = copier.replacedWithin(interval / 2.0);
    QElapsedTimer sinceLast;
    sinceLast.start();
    result.lastRecorded = program.waitForSaved(prefix + u'-' + QString::number(copies), 10'000);
    if (result.lastRecorded)
        result.lastMs = double(sinceLast.elapsed());
    result.mainCpuMs = threadRunMs(program.pid(), program.pid()) - cpuBefore;
    result.replacedUnanswered = int(program.output().mid(saidBefore).count(kReplacedUnanswered));
    return result;
}

// The phase's copies in the saved history: how many, and whether newest first.
void count(const QStringList& texts, const QString& prefix, PhaseResult& phase)
{
    QList<int> numbers;
    for (const QString& text : texts)
        if (text.startsWith(prefix + u'-'))
            numbers << text.mid(prefix.size() + 1).toInt();
    phase.recorded = int(numbers.size());
    phase.inOrder = std::is_sorted(numbers.rbegin(), numbers.rend());
}

void report(benchmark::State& state, const char* suffix, const PhaseResult& phase)
{
    const std::string s(suffix);
    state.counters["copies" + s] = phase.copies;
    state.counters["recorded_pct" + s] = phase.copies ? 100.0 * phase.recorded / phase.copies : 0.0;
    state.counters["in_order" + s] = phase.inOrder ? 1 : 0;
    state.counters["main_cpu_ms" + s] = phase.mainCpuMs;
    state.counters["replaced_early" + s] = phase.replacedEarly;
    state.counters["replaced_unanswered" + s] = phase.replacedUnanswered;
}

bool ended(benchmark::State& state, Program& program, qint64* quitMs = nullptr)
{
    const qint64 quit = program.end();
    if (quitMs)
        *quitMs = quit;
    if (quit < 0) {
        state.SkipWithError("the program did not end within 30 s of SIGTERM");
        return false;
    }
    return true;
}

// Ends the program and reads the texts it saved; none, and the benchmark skipped with the reason,
// when it does not end or its history does not open.
std::optional<QStringList> endedWithItsHistory(benchmark::State& state, Program& program)
{
    if (!ended(state, program))
        return std::nullopt;
    std::optional<QStringList> texts = savedTexts(program.vault());
    if (!texts)
        state.SkipWithError("the saved history does not open");
    return texts;
}

void copiesFromTheStart(benchmark::State& state, int interval)
{
    const int copies = int(state.range(0));
    const int laterSeconds = int(state.range(1));
    for (auto _ : state) {
        Home home;
        Program program;
        QElapsedTimer whole;
        whole.start();
        if (!waitUntilRecording(program)) {
            state.SkipWithError("the program recorded no copy");
            return;
        }
        const QString first = QStringLiteral("start%1").arg(interval);
        PhaseResult atStart = copySequence(program, first, copies, interval);
        PhaseResult later;
        const QString second = QStringLiteral("later%1").arg(interval);
        if (laterSeconds > 0) {
            program.waitForOutput(kBuiltAhead.toByteArray(), 60'000);
            spin(int(std::max<qint64>(0, laterSeconds * 1000 - program.sinceStartMs())));
            later = copySequence(program, second, copies, interval);
        }
        const std::optional<QStringList> texts = endedWithItsHistory(state, program);
        if (!texts)
            return;
        count(*texts, first, atStart);
        report(state, "", atStart);
        if (laterSeconds > 0) {
            count(*texts, second, later);
            report(state, "_later", later);
        }
        state.SetIterationTime(double(whole.elapsed()) / 1000.0);
    }
}

void ProgramCopies10ms(benchmark::State& state)
{
    copiesFromTheStart(state, 10);
}
void ProgramCopies5ms(benchmark::State& state)
{
    copiesFromTheStart(state, 5);
}
BENCHMARK(ProgramCopies10ms)->ArgNames({"copies", "later_s"})->Args({200, 10})->Args({50, 0})->Apply(oneRunEach);
BENCHMARK(ProgramCopies5ms)->ArgNames({"copies", "later_s"})->Args({200, 10})->Args({50, 0})->Apply(oneRunEach);

// The program's visible popover (a window of its process larger than the tray icon's), by xdotool.
bool popoverShown(qint64 pid)
{
    QProcess search;
    search.start(QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                  QString::number(pid), QStringLiteral("--name"), QStringLiteral("^Larkspan$")});
    search.waitForFinished(10000);
    for (const QByteArray& id : search.readAllStandardOutput().split('\n')) {
        if (id.trimmed().isEmpty())
            continue;
        QProcess geometry;
        geometry.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QString::fromLatin1(id)});
        geometry.waitForFinished(10000);
        const QByteArray out = geometry.readAllStandardOutput();
        const qsizetype at = out.indexOf("Geometry: ");
        if (at >= 0 && out.mid(at + 10).split('x').value(0).trimmed().toInt() > 64)
            return true;
    }
    return false;
}

void copiesWithTheWindowOpen(benchmark::State& state, int interval)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        state.SkipWithError("needs xdotool");
        return;
    }
    const int copies = int(state.range(0));
    for (auto _ : state) {
        Home home;
        Program program;
        QElapsedTimer whole;
        whole.start();
        if (!recordingWithTheWindowBuilt(state, program))
            return;
        // A second start opens the running program's window.
        QProcess second;
        second.start(programPath(), {});
        second.waitForFinished(30'000);
        QElapsedTimer wait;
        wait.start();
        while (!popoverShown(program.pid()) && wait.elapsed() < 30'000)
            spin(100);
        if (!popoverShown(program.pid())) {
            state.SkipWithError("the window did not open");
            return;
        }
        spin(500); // its first frames drawn
        const QString prefix = QStringLiteral("open%1").arg(interval);
        PhaseResult open = copySequence(program, prefix, copies, interval);
        const bool stillOpen = popoverShown(program.pid());
        const std::optional<QStringList> texts = endedWithItsHistory(state, program);
        if (!texts)
            return;
        count(*texts, prefix, open);
        report(state, "_open", open);
        state.counters["open_to_the_end"] = stillOpen ? 1 : 0;
        state.SetIterationTime(double(whole.elapsed()) / 1000.0);
    }
}

void ProgramCopiesWindowOpen10ms(benchmark::State& state)
{
    copiesWithTheWindowOpen(state, 10);
}
void ProgramCopiesWindowOpen5ms(benchmark::State& state)
{
    copiesWithTheWindowOpen(state, 5);
}
BENCHMARK(ProgramCopiesWindowOpen10ms)->ArgNames({"copies"})->Arg(200)->Arg(50)->Apply(oneRunEach);
BENCHMARK(ProgramCopiesWindowOpen5ms)->ArgNames({"copies"})->Arg(200)->Arg(50)->Apply(oneRunEach);

void ProgramFlood(benchmark::State& state)
{
    const int copies = int(state.range(0));
    for (auto _ : state) {
        Home home;
        Program program;
        QElapsedTimer whole;
        whole.start();
        if (!recordingWithTheWindowBuilt(state, program))
            return;
        PhaseResult flood = copySequence(program, QStringLiteral("flood"), copies, 1);
        // Asked to end while another flood goes on.
        Copier endless(
            {QStringLiteral("sequence"), QStringLiteral("1000000"), QStringLiteral("1"), QStringLiteral("endless")});
        endless.waitFor("READY", 10'000);
        spin(1000);
        qint64 quitMs = -1;
        if (!ended(state, program, &quitMs))
            return;
        if (const std::optional<QStringList> texts = savedTexts(program.vault()))
            count(*texts, QStringLiteral("flood"), flood);
        state.counters["last_recorded"] = flood.lastRecorded ? 1 : 0;
        state.counters["last_ms"] = flood.lastMs;
        state.counters["main_cpu_ms"] = flood.mainCpuMs;
        state.counters["recorded"] = flood.recorded;
        state.counters["main_cpu_ms_per_copy"] = flood.recorded ? flood.mainCpuMs / flood.recorded : 0.0;
        state.counters["quit_ms"] = double(quitMs);
        state.SetIterationTime(double(whole.elapsed()) / 1000.0);
    }
}
BENCHMARK(ProgramFlood)->ArgNames({"copies"})->Arg(5000)->Arg(1000)->Apply(oneRunEach);

// The memory a process holds (its resident set), in MiB; 0 when it is gone.
double residentMiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return double(line.mid(6).trimmed().split(' ').value(0).toLongLong()) / 1024.0;
    return 0;
}

// The processes the program started that still run (its reader processes).
QList<qint64> children(qint64 pid)
{
    QList<qint64> found;
    for (const QString& task :
         QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile list(QStringLiteral("/proc/%1/task/%2/children").arg(pid).arg(task));
        if (list.open(QIODevice::ReadOnly))
            for (const QByteArray& child : list.readAll().split(' '))
                if (child.trimmed().toLongLong() > 0)
                    found << child.trimmed().toLongLong();
    }
    return found;
}

// The pictures of the saved history, and how many of them have their text and labels.
std::pair<int, int> savedPictures(const Vault* vault)
{
    const SecureFile::ReadResult stored =
        SecureFile::read(AppPaths::standardApplicationFolder() + QStringLiteral("/history.json"), vault);
    const QJsonDocument document = QJsonDocument::fromJson(stored.ok() ? stored.bytes : QByteArray());
    int pictures = 0, read = 0;
    for (const QJsonValue& value : document.array()) {
        const QJsonObject entry = value.toObject();
        if (!entry.contains(QStringLiteral("imageHash")))
            continue;
        ++pictures;
        read += entry.contains(QStringLiteral("imageText")) && entry.contains(QStringLiteral("imageLabels"));
    }
    return {pictures, read};
}

// A screenshot-like picture of 1280x800: panels, frames and lines of text, all its own (number).
QImage screenshot(int number)
{
    QImage image(1280, 800, QImage::Format_RGB32);
    image.fill(QColor(0xf4, 0xf4, 0xf4));
    QPainter painter(&image);
    painter.fillRect(0, 0, 1280, 36, QColor(0x2b, 0x57, 0x9a));
    painter.fillRect(0, 36, 260, 764, QColor(0xe0, 0xe4, 0xea));
    painter.setPen(Qt::black);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(15);
    painter.setFont(font);
    for (int line = 0; line < 18; ++line)
        painter.drawText(
            300, 80 + line * 38,
            QStringLiteral("Report %1, line %2: the committee moved the spring market").arg(number).arg(line));
    for (int item = 0; item < 12; ++item)
        painter.drawText(20, 80 + item * 50, QStringLiteral("Folder %1").arg(item + number));
    return image;
}

void ProgramPictureMemory(benchmark::State& state)
{
    const int pictures = int(state.range(0));
    const int afterSeconds = int(state.range(1));
    for (auto _ : state) {
        QElapsedTimer whole;
        whole.start();
        Home home;
        QTemporaryDir folder;
        for (int i = 1; i <= pictures; ++i)
            screenshot(i).save(folder.filePath(QStringLiteral("%1.png").arg(i)), "PNG");
        Program program(true);
        if (!waitUntilRecording(program)) {
            state.SkipWithError("the program recorded no copy");
            return;
        }
        spin(6000); // the first copy's follow-ups and saves through
        const double before = residentMiB(program.pid());
        double peak = before;
        double readerPeak = 0;
        auto sample = [&] {
            peak = std::max(peak, residentMiB(program.pid()));
            for (const qint64 child : children(program.pid()))
                readerPeak = std::max(readerPeak, residentMiB(child));
        };
        Copier copier({QStringLiteral("pictures"), QString::number(pictures), QStringLiteral("200"), folder.path()});
        QElapsedTimer copying;
        copying.start();
        while (!copier.waitFor("DONE", 100) && copying.elapsed() < 60'000 + pictures * 2000)
            sample();
        // Until every picture is read (a few seconds each at most on a busy machine).
        std::pair<int, int> saved;
        QElapsedTimer reading;
        reading.start();
        while (reading.elapsed() < 60'000 + pictures * 10'000) {
            sample();
            saved = savedPictures(program.vault());
            if (saved.first >= pictures && saved.second >= saved.first)
                break;
            spin(500);
        }
        QElapsedTimer after;
        after.start();
        while (after.elapsed() < afterSeconds * 1000) {
            sample();
            spin(200);
        }
        const double end = residentMiB(program.pid());
        const bool readerRunning = !children(program.pid()).isEmpty();
        if (!ended(state, program))
            return;
        state.counters["pictures"] = saved.first;
        state.counters["read_pct"] = saved.first ? 100.0 * saved.second / saved.first : 0.0;
        state.counters["rss_before_mib"] = before;
        state.counters["rss_peak_mib"] = peak;
        state.counters["rss_after_mib"] = end;
        state.counters["rss_kept_mib"] = end - before;
        state.counters["reader_peak_mib"] = readerPeak;
        state.counters["reader_running_after"] = readerRunning ? 1 : 0;
        state.SetIterationTime(double(whole.elapsed()) / 1000.0);
    }
}
BENCHMARK(ProgramPictureMemory)->ArgNames({"pictures", "after_s"})->Args({100, 30})->Args({3, 1})->Apply(oneRunEach);

// What one copy costs the program's main thread while nothing of it shows: the window built ahead
// and hidden, the tray's menu closed. N copies by another program, each at least 20 ms after the
// last and only once the program has asked for the last one (so that each is recorded, and the
// figure is per copy, not per burst the program took in as one). Goal: main_cpu_ms_per_copy <= 2.
// Counters: copies, recorded_pct, main_cpu_ms_per_copy (the main thread's processor time from the
// first copy until the last one is in the saved history, over the copies recorded), idle_cpu_ms_per_s
// (the main thread's processor time per second while nothing happens, measured just before).
void ProgramCopyCostWindowHidden(benchmark::State& state)
{
    for (auto _ : state) {
        QElapsedTimer whole;
        whole.start();
        Home home;
        Program program;
        if (!recordingWithTheWindowBuilt(state, program))
            return;
        const int copies = int(state.range(0));
        // What a second of nothing costs (the saves and follow-ups of the copies before are through).
        spin(6000);
        const double idleBefore = threadRunMs(program.pid(), program.pid());
        QElapsedTimer idle;
        idle.start();
        spin(2000);
        const double idleMsPerSecond =
            (threadRunMs(program.pid(), program.pid()) - idleBefore) * 1000.0 / double(idle.elapsed());

        const QString prefix = QStringLiteral("hidden");
        const double cpuBefore = threadRunMs(program.pid(), program.pid());
        Copier copier({QStringLiteral("answered"), QString::number(copies), QStringLiteral("20"), prefix});
        const bool made = copier.waitFor("DONE", 600'000);
        const bool last = made && program.waitForSaved(prefix + u'-' + QString::number(copies), 60'000);
        const double cpu = threadRunMs(program.pid(), program.pid()) - cpuBefore;
        if (!last) {
            state.SkipWithError("the last copy was not recorded");
            return;
        }
        const std::optional<QStringList> texts = endedWithItsHistory(state, program);
        if (!texts)
            return;
        PhaseResult phase;
        phase.copies = copies;
        count(*texts, prefix, phase);
        state.counters["copies"] = copies;
        state.counters["recorded_pct"] = 100.0 * phase.recorded / copies;
        state.counters["main_cpu_ms_per_copy"] = phase.recorded ? cpu / phase.recorded : 0.0;
        state.counters["idle_cpu_ms_per_s"] = idleMsPerSecond;
        state.SetIterationTime(double(whole.elapsed()) / 1000.0);
    }
}
BENCHMARK(ProgramCopyCostWindowHidden)->ArgNames({"copies"})->Arg(300)->Arg(50)->Apply(oneRunEach);

#else

void ProgramCopies10ms(benchmark::State& state)
{
    state.SkipWithError("built without the program or the copying helper");
}
BENCHMARK(ProgramCopies10ms);

#endif

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv); // the pictures are drawn with fonts
    benchmark::Initialize(&argc, argv);
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "bench_capture_program needs an X11 display (run it inside scripts/env-session)\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
