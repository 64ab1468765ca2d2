// The local connector at 10,000 and 100,000 entries, on the paths larkspan-cli takes.
//
// In process, through the program's own request handling (LocalAPIHandler::handle, the reply awaited
// on the main thread): "status", "latest", "recent" (5 entries), "search" for a word found in many
// entries and for words found literally in none (8 entries; the second goes on to word ranking),
// the two searches also at 1,000 entries. A third search, for one word found in no entry as it is
// typed ("budgets"), goes the phrase's way (ruled out or tested in every entry, then word ranking)
// for one word. Every search lists 8 entries (printed as "entries").
// Each is compared with its floor, the fastest honest way to give the same answer from the same
// store, measured in the same run:
// - status: the reply built from the count of readable entries the store keeps;
// - latest, recent: the first readable entries from the top of the history, rendered as the reply
//   renders them;
// - search (literal): a scan of the readable entries' texts, case-folded once into one buffer
//   (bench::FoldedCopy, made before the runs as the program warms its word index), for the query
//   in history order, stopping at the limit, rendered; search (ranked): every entry searched the
//   same way for the whole query and then for each of its words until one is found (the first
//   entries holding any, rendered). "FloorSearchRankedQt" keeps the older floor beside it: each
//   entry's text tested with QString::contains(..., Qt::CaseInsensitive) for each word.
//
// The word index the program warms after start is warmed before the runs.
//
// Through the socket, as larkspan-cli does it (connect, one request line, read the reply, close),
// with 1 and 8 concurrent clients over 10,000 entries: "status", "recent" and "search", against a
// bare server on the same kind of socket that reads the line, identifies the peer, decodes the
// request and writes a reply line: the transport alone.
//
// The ratios (handler / floor, socket / bare server) are printed after the runs.
#include "BenchSupport.h"
#include "api/UnixSocket.h"
#include "api/Wire.h"
#include "base/Clock.h"
#include "base/TextUnits.h"
#include "connector/LocalAPIHandler.h"
#include "search/Retriever.h"
#include "connector/LocalAPILog.h"
#include "connector/LocalAPIServer.h"
#include "connector/ProposalQueue.h"
#include "platform/Pasteboard.h"
#include "privacy/LockManager.h"
#include "settings/AppSettings.h"
#include "settings/DefaultsStore.h"
#include "store/ClipboardStore.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace larkspan;

namespace {

const char* const kWords[] = {"invoice",        "meeting",  "address", "report", "budget",
                              "server",         "deploy",   "recipe",  "travel", "contract",
                              "password reset", "schedule", "design",  "review", "release"};

const QString kOrigin = QStringLiteral("bench");
// Found literally in 2 of 15 entries.
const QString kLiteralQuery = QStringLiteral("budget");
// Its words are common, the phrase is in no entry: word ranking answers.
const QString kRankedQuery = QStringLiteral("review of the travel budget");
// One word in no entry as it is typed, whose lemma is common: the same way as the phrase (every
// entry ruled out or tested literally, then word ranking), for one word.
const QString kRankedWordQuery = QStringLiteral("budgets");

// One history of n entries with a handler, a server and an approved grant over it.
struct Connector {
    QTemporaryDir dir;
    DefaultsStore defaults{dir.path() + QStringLiteral("/Larkspan.ini")};
    AppSettings settings{defaults, {}};
    bench::MemoryPasteboard pasteboard;
    std::unique_ptr<ClipboardStore> store;
    std::unique_ptr<LockManager> lock;
    LocalAPILog log{QString(), nullptr};
    ProposalQueue queue;
    std::shared_ptr<Retriever> retriever = std::make_shared<Retriever>();
    std::unique_ptr<LocalAPIHandler> handler;
    std::unique_ptr<LocalAPIServer> server;
    QString socket = dir.path() + QStringLiteral("/api/api.sock");
    QString token = *APIGrant::makeToken();
    qint64 nextId = 1;

    explicit Connector(int n)
    {
        // Written as a history file and loaded, as a store at this size is met at start.
        const QString folder = dir.path() + QStringLiteral("/data");
        QDir().mkpath(folder);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QByteArray json("[");
        for (int i = 0; i < n; ++i) {
            ClipItem item;
            item.text = QStringLiteral("%1 %2 number %3: the quick brown fox jumps over the lazy dog")
                            .arg(QString::fromLatin1(kWords[i % 15]), QString::fromLatin1(kWords[(i / 15) % 15]))
                            .arg(i);
            item.date = now.addSecs(-qint64(i) * 60);
            if (i)
                json.append(',');
            item.writeJson(json, ClipItem::DateForm::referenceSeconds);
        }
        json.append(']');
        QFile file(folder + QStringLiteral("/history.json"));
        if (file.open(QIODevice::WriteOnly))
            file.write(json);
        file.close();
        settings.setHistoryLimit(n);
        store = std::make_unique<ClipboardStore>(folder, pasteboard, nullptr, Clock::system(), &settings);
        lock = std::make_unique<LockManager>(settings, Clock::system(), nullptr);
        // The word index warmed, as the program warms it after start.
        retriever->warm(store->items().toList());
        handler = std::make_unique<LocalAPIHandler>(
            *store, settings, *lock, log, queue, retriever, Clock::system(),
            [](const QString&, const std::optional<QString>&, const QStringList&, auto done) {
                done(std::nullopt);
                return LocalAPIHandler::Close();
            },
            [](const QString&, const QString&, int, auto done) {
                done(true);
                return LocalAPIHandler::Close();
            });
        handler->setSnapshotSource([] { return std::optional<MeaningSnapshot>(); });
        APIGrant grant;
        grant.name = QStringLiteral("bench");
        grant.tokenHash = APIGrant::hash(token);
        grant.createdAt = now;
        settings.setApiGrants({grant});
        settings.setApiEnabled(true);
        server = std::make_unique<LocalAPIServer>(*handler);
        // Identified as the server identifies any caller; named alike in and out of process, since a
        // grant is held to the program that used it first.
        server->setIdentify([](int fd) {
            LocalAPIServer::Caller caller = LocalAPIServer::identifyPeer(fd);
            caller.origin = kOrigin;
            return caller;
        });
        server->start(socket);
    }

    // One request through the handler, its reply awaited here.
    APIResponse call(const QString& method, const JSONValue::Object& params)
    {
        std::optional<APIResponse> reply;
        handler->handle(APIRequest(nextId++, method, params, token, QStringLiteral("bench")), std::nullopt, kOrigin,
                        [&reply](APIResponse r) { reply = std::move(r); });
        while (!reply)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return *reply;
    }
};

Connector& connector(int n)
{
    static std::map<int, Connector*> made;
    Connector*& c = made[n];
    if (!c)
        c = new Connector(n);
    return *c;
}

// The entries the connector may hand out (the rule of its everything scope).
bool readable(const ClipItem& item)
{
    return !item.sensitiveReason() && !item.imageHash() && !item.fileURLs() && !item.text.isEmpty();
}

// The reply's rendering of entries, as the handler renders them.
JSONValue render(const QList<std::pair<int, const ClipItem*>>& hits)
{
    JSONValue::Array list;
    list.reserve(size_t(hits.size()));
    for (const auto& [position, item] : hits) {
        JSONValue::Object o;
        o[QStringLiteral("index")] = JSONValue(qint64(position));
        const QString text = item->text.toString();
        const qsizetype boundary = TextUnits::graphemeBoundary(text, LocalAPIHandler::kMaxEntryCharacters);
        if (boundary < text.size()) {
            o[QStringLiteral("text")] = JSONValue(text.left(boundary));
            o[QStringLiteral("truncated")] = JSONValue(true);
        } else {
            o[QStringLiteral("text")] = JSONValue(text);
        }
        o[QStringLiteral("kind")] = JSONValue(toString(item->kind()));
        o[QStringLiteral("date")] = JSONValue(item->date.toUTC().toString(Qt::ISODate));
        o[QStringLiteral("pinned")] = JSONValue(item->pinned);
        if (item->sourceApp())
            o[QStringLiteral("app")] = JSONValue(*item->sourceApp());
        list.push_back(JSONValue(std::move(o)));
    }
    return JSONValue(JSONValue::Object{{QStringLiteral("entries"), JSONValue(std::move(list))}});
}

// --- Through the handler ---------------------------------------------------------------------------

void handled(benchmark::State& state, const QString& method, const JSONValue::Object& params)
{
    Connector& c = connector(int(state.range(0)));
    c.call(method, params); // the first search warms the word index, as the first one after a launch does
    std::optional<APIResponse> last;
    for (auto _ : state) {
        APIResponse r = c.call(method, params);
        if (!r.ok) {
            state.SkipWithError("request failed");
            return;
        }
        benchmark::DoNotOptimize(r);
        last = std::move(r);
    }
    // How many entries the reply lists, so that searches are compared at the same size of answer.
    if (last && last->result)
        if (const JSONValue* entries = last->result->find(QStringLiteral("entries")))
            if (const auto list = entries->array())
                state.counters["entries"] = double(list->size());
}

void BM_HandleStatus(benchmark::State& state)
{
    handled(state, QStringLiteral("status"), {});
}
void BM_HandleLatest(benchmark::State& state)
{
    handled(state, QStringLiteral("latest"), {});
}
void BM_HandleRecent(benchmark::State& state)
{
    handled(state, QStringLiteral("recent"), {});
}
void BM_HandleSearchLiteral(benchmark::State& state)
{
    handled(state, QStringLiteral("search"), {{QStringLiteral("query"), JSONValue(kLiteralQuery)}});
}
void BM_HandleSearchRanked(benchmark::State& state)
{
    handled(state, QStringLiteral("search"), {{QStringLiteral("query"), JSONValue(kRankedQuery)}});
}
void BM_HandleSearchRankedWord(benchmark::State& state)
{
    handled(state, QStringLiteral("search"), {{QStringLiteral("query"), JSONValue(kRankedWordQuery)}});
}

// --- Their floors ----------------------------------------------------------------------------------

void BM_FloorStatus(benchmark::State& state)
{
    // The count of readable entries is kept by the store as the history changes: the floor is
    // building the reply from it, nothing walked and nothing copied.
    Connector& c = connector(int(state.range(0)));
    for (auto _ : state) {
        const qint64 count = c.store->shareableCount();
        APIResponse r = APIResponse::success(0, JSONValue(JSONValue::Object{
                                                    {QStringLiteral("entries"), JSONValue(count)},
                                                    {QStringLiteral("locked"), JSONValue(false)},
                                                    {QStringLiteral("paused"), JSONValue(c.store->isPaused())},
                                                }));
        benchmark::DoNotOptimize(r);
    }
}

void newest(benchmark::State& state, int count)
{
    Connector& c = connector(int(state.range(0)));
    for (auto _ : state) {
        QList<std::pair<int, const ClipItem*>> hits;
        const HistorySequence& items = c.store->items();
        for (qsizetype i = 0; i < items.size() && hits.size() < count; ++i)
            if (readable(items[i]))
                hits.append({int(i + 1), &items[i]});
        APIResponse r = APIResponse::success(0, render(hits));
        benchmark::DoNotOptimize(r);
    }
}
void BM_FloorLatest(benchmark::State& state)
{
    newest(state, 1);
}
void BM_FloorRecent(benchmark::State& state)
{
    newest(state, 5);
}

// The readable entries' texts of a history, case-folded once, with their rows.
struct FoldedHistory {
    bench::FoldedCopy copy;
    std::vector<qsizetype> rows; // entry -> store row
};

const FoldedHistory& foldedHistory(Connector& c)
{
    static std::map<const Connector*, std::unique_ptr<FoldedHistory>> made;
    auto& slot = made[&c];
    if (!slot) {
        slot = std::make_unique<FoldedHistory>();
        const HistorySequence& items = c.store->items();
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (!readable(items[i]))
                continue;
            slot->copy.add(items[i].text.toString());
            slot->copy.endEntry();
            slot->rows.push_back(i);
        }
    }
    return *slot;
}

void BM_FloorSearchLiteral(benchmark::State& state)
{
    Connector& c = connector(int(state.range(0)));
    const FoldedHistory& folded = foldedHistory(c);
    for (auto _ : state) {
        QList<std::pair<int, const ClipItem*>> hits;
        const HistorySequence& items = c.store->items();
        const QString term = kLiteralQuery.toCaseFolded();
        folded.copy.forEachMatch(term, [&](qsizetype entry) {
            const qsizetype row = folded.rows[size_t(entry)];
            hits.append({int(row + 1), &items[row]});
            return hits.size() < 8;
        });
        APIResponse r = APIResponse::success(0, render(hits));
        benchmark::DoNotOptimize(r);
    }
}

void BM_FloorSearchRanked(benchmark::State& state)
{
    Connector& c = connector(int(state.range(0)));
    const FoldedHistory& folded = foldedHistory(c);
    const QStringList words = kRankedQuery.split(u' ', Qt::SkipEmptyParts);
    QStringList folds{kRankedQuery.toCaseFolded()}; // the whole query first (found in no entry), then its words
    for (const QString& w : words)
        folds.append(w.toCaseFolded());
    for (auto _ : state) {
        QList<std::pair<int, const ClipItem*>> hits;
        const HistorySequence& items = c.store->items();
        for (qsizetype entry = 0; entry < folded.copy.entries(); ++entry)
            for (const QString& w : folds)
                if (folded.copy.holds(entry, w)) {
                    if (hits.size() < 8) {
                        const qsizetype row = folded.rows[size_t(entry)];
                        hits.append({int(row + 1), &items[row]});
                    }
                    break;
                }
        APIResponse r = APIResponse::success(0, render(hits));
        benchmark::DoNotOptimize(r);
    }
}

void BM_FloorSearchRankedQt(benchmark::State& state)
{
    Connector& c = connector(int(state.range(0)));
    const QStringList words = kRankedQuery.split(u' ', Qt::SkipEmptyParts);
    for (auto _ : state) {
        QList<std::pair<int, const ClipItem*>> hits;
        const HistorySequence& items = c.store->items();
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (!readable(items[i]))
                continue;
            for (const QString& w : words)
                if (items[i].text.contains(w, Qt::CaseInsensitive)) {
                    if (hits.size() < 8)
                        hits.append({int(i + 1), &items[i]});
                    break;
                }
        }
        APIResponse r = APIResponse::success(0, render(hits));
        benchmark::DoNotOptimize(r);
    }
}

// --- Through the socket ----------------------------------------------------------------------------

// The transport alone: reads a request line, identifies the peer, decodes the request and answers
// with a fixed reply line.
class BareServer {
public:
    explicit BareServer(const QString& path)
    {
        m_fd = UnixSocket::listen(path);
        m_thread = std::thread([this] { run(); });
    }
    ~BareServer()
    {
        m_stopping = true;
        ::shutdown(m_fd, SHUT_RDWR);
        m_thread.join();
        ::close(m_fd);
    }

private:
    void run()
    {
        const QByteArray reply = *APIResponse::success(0, JSONValue(JSONValue::Object{
                                                              {QStringLiteral("entries"), JSONValue(qint64(10000))},
                                                              {QStringLiteral("locked"), JSONValue(false)},
                                                              {QStringLiteral("paused"), JSONValue(false)},
                                                          }))
                                      .encodedLine();
        while (!m_stopping) {
            const int fd = ::accept(m_fd, nullptr, nullptr);
            if (fd < 0)
                continue;
            if (const std::optional<QString> line = UnixSocket::readLine(fd, 5, 1 << 20)) {
                benchmark::DoNotOptimize(LocalAPIServer::identifyPeer(fd));
                if (APIRequest::decode(*line))
                    UnixSocket::writeLine(fd, reply);
            }
            ::close(fd);
        }
    }

    int m_fd = -1;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

// Runs `perClient` requests on each of `clients` threads while the main thread serves them.
void overSocket(benchmark::State& state, const QString& socket, const QString& token, const QString& method,
                const JSONValue::Object& params)
{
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
                APIClient client(socket, 30);
                for (int i = 0; i < perClient; ++i) {
                    const auto start = std::chrono::steady_clock::now();
                    try {
                        const APIResponse r =
                            client.call(APIRequest(t * 1000 + i, method, params, token, QStringLiteral("bench")));
                        if (!r.ok)
                            ++failures;
                    } catch (const SocketError&) {
                        ++failures;
                    }
                    mine.push_back(
                        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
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

void socketRun(benchmark::State& state, const QString& method, const JSONValue::Object& params)
{
    Connector& c = connector(10000);
    overSocket(state, c.socket, c.token, method, params);
}

void BM_SocketStatus(benchmark::State& state)
{
    socketRun(state, QStringLiteral("status"), {});
}
void BM_SocketRecent(benchmark::State& state)
{
    socketRun(state, QStringLiteral("recent"), {});
}
void BM_SocketSearch(benchmark::State& state)
{
    socketRun(state, QStringLiteral("search"), {{QStringLiteral("query"), JSONValue(kLiteralQuery)}});
}
void BM_SocketBare(benchmark::State& state)
{
    static QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/api");
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    BareServer server(folder + QStringLiteral("/bare.sock"));
    overSocket(state, folder + QStringLiteral("/bare.sock"), QStringLiteral("token"), QStringLiteral("status"), {});
}

} // namespace

BENCHMARK(BM_HandleStatus)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FloorStatus)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HandleLatest)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FloorLatest)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HandleRecent)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FloorRecent)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HandleSearchLiteral)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FloorSearchLiteral)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HandleSearchRanked)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HandleSearchRankedWord)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FloorSearchRanked)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FloorSearchRankedQt)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SocketBare)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SocketStatus)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SocketRecent)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SocketSearch)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // The connectors live until the process ends (a server's teardown is not what is measured):
    // their folders go under this one, which is removed on the way out.
    QTemporaryDir scratch;
    if (scratch.isValid())
        qputenv("TMPDIR", scratch.path().toLocal8Bit());
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    bench::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    auto ratio = [&](const std::string& mine, const std::string& floor, const char* unit) {
        const auto a = reporter.times.find(mine), b = reporter.times.find(floor);
        if (a != reporter.times.end() && b != reporter.times.end() && b->second > 0)
            std::printf("%-30s %10.1f %s   floor %10.1f %s   ratio %7.1f\n", mine.c_str(), a->second, unit, b->second,
                        unit, a->second / b->second);
    };
    std::printf("\nThrough the handler against the floor of the same answer:\n");
    for (const char* n : {"/10000", "/100000"})
        for (const char* m : {"Status", "Latest", "Recent", "SearchLiteral", "SearchRanked"})
            ratio(std::string("BM_Handle") + m + n, std::string("BM_Floor") + m + n, "us");
    for (const char* n : {"/10000", "/100000"})
        ratio(std::string("BM_HandleSearchRanked") + n, std::string("BM_FloorSearchRankedQt") + n, "us");
    std::printf("\nA search of several words against a search of one word (target at 100,000: <= 1.5):\n");
    for (const char* n : {"/1000", "/10000", "/100000"})
        ratio(std::string("BM_HandleSearchRanked") + n, std::string("BM_HandleSearchLiteral") + n, "us");
    std::printf("\n... and against one word that goes the same way (in no entry as typed, then ranked):\n");
    for (const char* n : {"/1000", "/10000", "/100000"})
        ratio(std::string("BM_HandleSearchRanked") + n, std::string("BM_HandleSearchRankedWord") + n, "us");
    std::printf("\nThrough the socket (10,000 entries) against the bare transport:\n");
    for (const char* k : {"/1", "/8"})
        for (const char* m : {"Status", "Recent", "Search"})
            ratio(std::string("BM_Socket") + m + k + "/real_time", std::string("BM_SocketBare") + k + "/real_time",
                  "ms");
    return 0;
}
