// The local connector through its real socket over a 10,000-entry history: requests per second and
// latency of "recent" (5 entries) and "search" (8 entries) with 1 and 8 concurrent clients. Each
// client connects, sends one request line, reads the reply and closes, as larkspan-cli does; the
// server reads on its pool, identifies the caller through SO_PEERCRED and /proc, answers on the main
// thread and writes the reply on its writer pool.
//
// Compared against: the "status" method over the same socket with the same clients. It does the
// same connection, identification, token check, logging and framing but reads no entries, so the
// difference is the cost of selecting, ranking and rendering entries.
#include "api/UnixSocket.h"
#include "api/Wire.h"
#include "connector/LocalAPIHandler.h"
#include "connector/LocalAPILog.h"
#include "connector/LocalAPIServer.h"
#include "connector/ProposalQueue.h"
#include "platform/Pasteboard.h"
#include "privacy/LockManager.h"
#include "settings/AppSettings.h"
#include "settings/DefaultsStore.h"
#include "store/ClipboardStore.h"
#include "support/Clock.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using namespace larkspan;

namespace {

class MemoryPasteboard : public Pasteboard {
public:
    qint64 changeCount() const override { return m_count; }
    QStringList types() const override { return {}; }
    QList<Item> items() const override { return m_items; }
    std::optional<QByteArray> data(const QString&) const override { return std::nullopt; }
    void clear() override { m_items.clear(), ++m_count; }
    void writeItems(const QList<Item>& items) override { m_items = items, ++m_count; }

private:
    qint64 m_count = 1;
    QList<Item> m_items;
};

const char* const kWords[] = {"invoice", "meeting", "address", "report", "budget", "server", "deploy", "recipe",
                              "travel", "contract", "password reset", "schedule", "design", "review", "release"};

struct Connector {
    QTemporaryDir dir;
    DefaultsStore defaults{dir.path() + "/Larkspan.ini"};
    AppSettings settings{defaults, {}};
    MemoryPasteboard pasteboard;
    std::unique_ptr<ClipboardStore> store;
    std::unique_ptr<LockManager> lock;
    LocalAPILog log{QString(), nullptr};
    ProposalQueue queue;
    std::unique_ptr<LocalAPIHandler> handler;
    std::unique_ptr<LocalAPIServer> server;
    QString socket = dir.path() + "/api/api.sock";
    QString token = *APIGrant::makeToken();

    Connector()
    {
        store = std::make_unique<ClipboardStore>(dir.path() + "/data", pasteboard, nullptr, Clock::system(), &settings);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int i = 9999; i >= 0; --i) {
            ClipItem item;
            item.text = QStringLiteral("%1 %2 number %3: the quick brown fox jumps over the lazy dog")
                            .arg(QString::fromLatin1(kWords[i % 15]), QString::fromLatin1(kWords[(i / 15) % 15]))
                            .arg(i);
            item.date = now.addSecs(-i * 60);
            store->insert(item);
        }
        lock = std::make_unique<LockManager>(settings, Clock::system(), nullptr);
        handler = std::make_unique<LocalAPIHandler>(
            *store, settings, *lock, log, queue, Clock::system(),
            [](const QString&, const std::optional<QString>&, const QStringList&, auto done) { done(std::nullopt); },
            [](const QString&, const QString&, int, auto done) { done(true); });
        handler->setSnapshotSource([] { return std::optional<MeaningSnapshot>(); });
        handler->setRelatedTerms([](const QString&) { return QStringList(); });
        APIGrant grant;
        grant.name = "bench";
        grant.tokenHash = APIGrant::hash(token);
        grant.createdAt = now;
        settings.setApiGrants({grant});
        settings.setApiEnabled(true);
        server = std::make_unique<LocalAPIServer>(*handler);
        server->setIdentify([](int fd) {
            LocalAPIServer::Caller caller = LocalAPIServer::identifyPeer(fd);
            if (!caller.origin)
                caller.origin = QStringLiteral("bench");
            return caller;
        });
        server->start(socket);
    }
};

Connector& connector()
{
    static Connector* c = new Connector;
    return *c;
}

// Runs `perClient` requests on each of `clients` threads while the main thread serves them.
void run(benchmark::State& state, const QString& method, const JSONValue::Object& params)
{
    Connector& c = connector();
    const int clients = int(state.range(0));
    const int perClient = 20;
    std::vector<double> latencies;
    std::mutex latencyMutex;
    std::atomic<qint64> failures{0};
    for (auto _ : state) {
        QEventLoop loop;
        std::atomic<int> remaining{clients};
        std::vector<std::thread> threads;
        for (int t = 0; t < clients; ++t) {
            threads.emplace_back([&, t] {
                std::vector<double> mine;
                APIClient client(c.socket, 30);
                for (int i = 0; i < perClient; ++i) {
                    const auto start = std::chrono::steady_clock::now();
                    try {
                        const APIResponse r = client.call(APIRequest(t * 1000 + i, method, params, c.token, QString("bench")));
                        if (!r.ok)
                            ++failures;
                    } catch (const SocketError&) {
                        ++failures;
                    }
                    mine.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
                }
                {
                    std::lock_guard locked(latencyMutex);
                    latencies.insert(latencies.end(), mine.begin(), mine.end());
                }
                if (--remaining == 0)
                    QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
            });
        }
        loop.exec();
        for (auto& th : threads)
            th.join();
    }
    state.SetItemsProcessed(state.iterations() * clients * perClient);
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) {
        double sum = 0;
        for (double l : latencies)
            sum += l;
        state.counters["latency_us_mean"] = sum / double(latencies.size());
        state.counters["latency_us_p95"] = latencies[size_t(double(latencies.size() - 1) * 0.95)];
    }
    state.counters["failures"] = double(failures.load());
}

void BM_Status(benchmark::State& state) { run(state, "status", {}); }
void BM_Recent(benchmark::State& state) { run(state, "recent", {}); }
void BM_Search(benchmark::State& state)
{
    run(state, "search", {{QStringLiteral("query"), JSONValue(QStringLiteral("budget report"))}});
}

} // namespace

BENCHMARK(BM_Status)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Recent)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Search)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
