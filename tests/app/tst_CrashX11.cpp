// The real program killed (SIGKILL) at random moments while copies keep arriving, started again
// each time: its history must always load, keep every copy older than the safety margin, and leave
// no temporary or unused file behind.
#include "common/TestEnv.h"
#include "platform/linux/FileKeyStore.h"
#include "platform/linux/SecretServiceKeyStore.h"
#include "support/AppPaths.h"
#include "support/EventLog.h"
#include "support/SecureFile.h"
#include "support/Vault.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QStandardPaths>
#include <QThread>

#include "common/X11SelectionOwner.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <atomic>
#include <map>
#include <csignal>
#include <mutex>
#include <poll.h>
#include <thread>

using namespace larkspan;
using namespace larkspan::test;

namespace {

// How long a copy can take to reach the disk once the program has read it from the clipboard: the
// save delay (0.35 s), then the write in progress at the kill (sealing, writing and two fsyncs,
// which take seconds on a machine busy with other builds: 3 s allowed).
constexpr qint64 kMarginMs = 350 + 3000;

// Another program copying: owns CLIPBOARD on a connection of its own and offers one text, which
// offer() replaces (taking the selection again, as a new copy).
class Copier {
public:
    Copier()
    {
        if (!m_owner.open())
            return;
        for (const char* name : {"UTF8_STRING", "text/plain;charset=utf-8", "text/plain", "STRING", "TEXT"})
            m_texts.push_back(m_owner.atom(name));
        clock.start();
        m_thread = std::thread([this] { serve(); });
    }
    ~Copier()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    bool ready() const { return m_owner.open(); }
    void offer(const QByteArray& text)
    {
        const std::lock_guard lock(m_mutex);
        m_text = text;
        m_newOffer = true;
    }
    // When the text was first handed to a reader (the program recording it), in ms of `clock`;
    // none when it never was.
    std::optional<qint64> readAt(const QByteArray& text) const
    {
        const std::lock_guard lock(m_mutex);
        const auto found = m_readAt.find(text);
        return found == m_readAt.end() ? std::nullopt : std::optional<qint64>(found->second);
    }
    QElapsedTimer clock;

private:
    void serve()
    {
        Display* display = m_owner.display();
        while (!m_stop) {
            {
                const std::lock_guard lock(m_mutex);
                if (m_newOffer) {
                    m_newOffer = false;
                    m_serving = m_text;
                    m_owner.take();
                }
            }
            if (!XPending(display)) {
                pollfd fd{ConnectionNumber(display), POLLIN, 0};
                ::poll(&fd, 1, 10);
                continue;
            }
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != SelectionRequest)
                continue;
            const XSelectionRequestEvent& request = event.xselectionrequest;
            if (request.target == m_owner.targets()) {
                std::vector<Atom> all = m_texts;
                all.push_back(m_owner.targets());
                m_owner.answerTargets(request, all);
            } else if (std::find(m_texts.begin(), m_texts.end(), request.target) != m_texts.end()) {
                {
                    const std::lock_guard lock(m_mutex);
                    m_readAt.try_emplace(m_serving, clock.elapsed());
                }
                m_owner.answer(request, request.target, 8, m_serving.constData(), int(m_serving.size()));
            } else {
                m_owner.answer(request, None, 8, nullptr, 0);
            }
        }
    }

    test::X11SelectionOwner m_owner;
    std::vector<Atom> m_texts;
    mutable std::mutex m_mutex;
    std::map<QByteArray, qint64> m_readAt;
    QByteArray m_text, m_serving;
    bool m_newOffer = false;
    std::atomic<bool> m_stop = false;
    std::thread m_thread;
};

// Ends the program when a check gives up early.
struct EndOnExit {
    QProcess& program;
    ~EndOnExit()
    {
        if (program.state() != QProcess::NotRunning && program.processId() > 0) {
            ::kill(pid_t(program.processId()), SIGKILL);
            program.waitForFinished(10000);
        }
    }
};

// What each thread of a process is doing, as far as /proc tells without a debugger: its name,
// state and the kernel function it waits in. Said when the program does not record a copy or end in
// time.
QString threadStates(qint64 pid)
{
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    QString out;
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        auto read = [&](const char* name) {
            QFile file(tasks + u'/' + task + u'/' + QLatin1String(name));
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.read(4096)).trimmed() : QString();
        };
        const QString stat = read("stat");
        // "pid (name) S ...": the state follows the name's closing parenthesis.
        const qsizetype close = stat.lastIndexOf(u')');
        const QString state = close > 0 ? stat.mid(close + 2, 1) : QStringLiteral("?");
        out += QStringLiteral("  %1 %2 %3 in %4\n").arg(task, read("comm"), state, read("wchan"));
    }
    return out;
}

std::optional<Vault> programVault()
{
    const AppPaths paths = AppPaths::standard();
    SecretServiceKeyStore secretService;
    FileKeyStore keyFile(paths.config);
    EventLog log(std::nullopt);
    return Vault::lookUpAndRecord({&secretService, &keyFile}, paths.keyLocationMarker(), log).vault;
}

// The texts of the history on disk, read without changing anything; nullopt when it does not load.
std::optional<QSet<QString>> historyTexts(const QString& folder, const Vault* vault)
{
    const SecureFile::ReadResult stored = SecureFile::read(folder + QStringLiteral("/history.json"), vault);
    if (stored.outcome == SecureFile::ReadOutcome::Missing)
        return QSet<QString>{};
    if (!stored.ok())
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(stored.bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QSet<QString> texts;
    for (const QJsonValue& value : document.array())
        texts.insert(value.toObject().value(QStringLiteral("text")).toString());
    return texts;
}

// Files a write cut short left behind, and files set aside at a start.
QStringList leftovers(const QString& folder)
{
    QStringList found;
    for (const QString& sub : {QString(), QStringLiteral("/images")}) {
        const QStringList names = QDir(folder + sub).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        for (const QString& name : names)
            if (name.contains(QLatin1String(".tmp-")) || name.startsWith(QLatin1String("history.json.")))
                found << sub + u'/' + name;
    }
    return found;
}

QStringList setAside(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("history.json.*")}, QDir::AllEntries | QDir::Hidden);
}

} // namespace

TEST(CrashTest, KilledAtRandomMomentsTheHistoryLoadsAndKeepsEveryCopyOlderThanTheMargin)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs the X11 test display";
    const int kills =
        qEnvironmentVariableIsSet("LARKSPAN_CRASH_KILLS") ? qEnvironmentVariableIntValue("LARKSPAN_CRASH_KILLS") : 50;
    ScopedHome home;
    Copier copier;
    ASSERT_TRUE(copier.ready());
    QElapsedTimer& clock = copier.clock;
    const QString folder = home.dataHome() + QStringLiteral("/Larkspan");
    QRandomGenerator random{quint32(QDateTime::currentMSecsSinceEpoch())};
    std::optional<Vault> vault;
    int serial = 0;
    QStringList keptBefore; // the copies the previous round showed on disk
    int roundsWithCopies = 0;
    int checked = 0; // copies read long enough before a kill

    for (int round = 0; round < kills; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const QStringList staleBefore = leftovers(folder);
        QProcess program;
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(QStringLiteral(LARKSPAN_PROGRAM), {});
        ASSERT_TRUE(program.waitForStarted(5000));
        const EndOnExit guard{program};

        // Some kills come while the program starts (loading, sealing, sweeping).
        const bool duringStart = round % 4 == 3;
        struct Offer {
            QString text;
            qint64 at;
        };
        QList<Offer> offers;
        if (duringStart) {
            QThread::msleep(random.bounded(400));
        } else {
            // Ready once a copy reaches the disk (what is on the clipboard when the program starts
            // is never recorded, so the copy is made again until one is).
            bool ready = false;
            QElapsedTimer wait;
            wait.start();
            QString marker;
            for (qint64 offered = -1000; !ready && program.state() == QProcess::Running && wait.elapsed() < 30'000;) {
                if (wait.elapsed() - offered >= 700) {
                    offered = wait.elapsed();
                    marker = QStringLiteral("ready %1 at %2").arg(round).arg(offered);
                    copier.offer(marker.toUtf8());
                }
                QThread::msleep(50);
                // The key is looked up only once the program has made it (the look-up makes one
                // when none exists).
                if (!vault && QFileInfo::exists(folder + QStringLiteral("/history.json")))
                    vault = programVault();
                const auto texts = historyTexts(folder, vault ? &*vault : nullptr);
                ready = texts && std::any_of(texts->cbegin(), texts->cend(), [&](const QString& text) {
                            return text.startsWith(QStringLiteral("ready %1 ").arg(round));
                        });
            }
            ASSERT_TRUE(ready) << "the program recorded no copy";
            // Everything shown on disk by the previous round is still there after its kill.
            const auto texts = historyTexts(folder, vault ? &*vault : nullptr);
            ASSERT_TRUE(texts);
            for (const QString& text : std::as_const(keptBefore))
                EXPECT_TRUE(texts->contains(text)) << "lost: " << text.toStdString();
            EXPECT_TRUE(setAside(folder).isEmpty()) << setAside(folder).join(u',').toStdString();
            // Temporaries a kill left behind are gone once the program runs again.
            for (const QString& name : staleBefore)
                EXPECT_FALSE(QFileInfo::exists(folder + name)) << name.toStdString();

            // Copies keep coming until a random moment.
            const qint64 end = clock.elapsed() + random.bounded(300, 4000);
            while (clock.elapsed() < end) {
                const QString text = QStringLiteral("copy %1").arg(++serial);
                copier.offer(text.toUtf8());
                offers.append({text, clock.elapsed()});
                QThread::msleep(random.bounded(250, 700));
            }
        }
        const qint64 killedAt = clock.elapsed();
        ASSERT_EQ(program.state(), QProcess::Running) << "the program ended by itself";
        ::kill(pid_t(program.processId()), SIGKILL);
        // A killed process ends once its threads leave the kernel: a write to a busy disk can hold
        // one for seconds.
        ASSERT_TRUE(program.waitForFinished(60000));

        if (!vault && QFileInfo::exists(folder + QStringLiteral("/history.json")))
            vault = programVault();
        const auto texts = historyTexts(folder, vault ? &*vault : nullptr);
        ASSERT_TRUE(texts) << "the history does not load after the kill";
        EXPECT_TRUE(setAside(folder).isEmpty());
        keptBefore.clear();
        for (const Offer& offer : std::as_const(offers)) {
            const std::optional<qint64> read = copier.readAt(offer.text.toUtf8());
            if (read && *read < killedAt - kMarginMs) {
                ++checked;
                EXPECT_TRUE(texts->contains(offer.text))
                    << "lost: " << offer.text.toStdString() << ", read " << killedAt - *read << " ms before the kill";
            }
            if (texts->contains(offer.text))
                keptBefore << offer.text;
        }
        if (!offers.isEmpty())
            ++roundsWithCopies;
        if (::testing::Test::HasFatalFailure() || ::testing::Test::HasNonfatalFailure())
            break;
    }
    EXPECT_GT(roundsWithCopies, 0);
    EXPECT_GT(checked, 0);

    // A last start and a clean end: nothing is left behind.
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QStringLiteral(LARKSPAN_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted(5000));
    const EndOnExit guard{program};
    // The marker is offered again at every check, so the clipboard changes hundreds of times a
    // second here: the program must keep up with that, record the last and still end at once.
    int attempt = 0;
    const bool lastRecorded = waitUntil(
        [&] {
            const QString marker = QStringLiteral("last %1").arg(++attempt / 10);
            copier.offer(marker.toUtf8());
            const auto texts = historyTexts(folder, vault ? &*vault : nullptr);
            return texts && std::any_of(texts->cbegin(), texts->cend(), [](const QString& text) {
                       return text.startsWith(QStringLiteral("last "));
                   });
        },
        30'000);
    EXPECT_TRUE(lastRecorded) << "the program recorded no copy within 30 s; its threads:\n"
                              << threadStates(program.processId()).toStdString();
    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(10000)) << "the program did not end within 10 s of SIGTERM; its threads:\n"
                                                << threadStates(program.processId()).toStdString();
    EXPECT_TRUE(leftovers(folder).isEmpty()) << leftovers(folder).join(u',').toStdString();
    EXPECT_TRUE(QDir(folder + QStringLiteral("/images")).entryList(QDir::Files | QDir::Hidden).isEmpty());
}
