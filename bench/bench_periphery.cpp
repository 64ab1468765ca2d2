// Importing another clipboard manager's history into a store that already holds as many entries:
// 1,000 and 10,000 texts of about 100 bytes, into a history of the same size (history limit twice
// that, so nothing is trimmed).
//
// Compared against: adding the same texts one by one through the store's ordinary insertion, the
// path every copy takes, doing the same work as the import: each text checked for secrets, its
// application kept, duplicates left to the store, and the history written to its file once at the
// end (both runs end with the store's flushSaves(), which writes and waits). The import places
// each entry where arranging puts it, limits and saves once, and finds duplicates through the
// store's index of contents (nothing built for the entries already there), so it should be at
// least as fast as the one-by-one path and grow linearly; both figures, in wall time and in the
// calling thread's processor time, and their ratios are printed after the runs.
// Also: reading the texts out of an SQLite file in that layout (private copy, checks, one query),
// against the bare query over the same file opened in place.
#include "BenchSupport.h"
#include "platform/Pasteboard.h"
#include "settings/AppSettings.h"
#include "settings/DefaultsStore.h"
#include "store/ClipboardStore.h"
#include "import/HistoryImport.h"
#include "import/MaccyImporter.h"
#include "privacy/SensitiveDetector.h"
#include "base/Clock.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <string>

#include <sqlite3.h>

using namespace larkspan;

namespace {

struct World {
    QTemporaryDir dir;
    DefaultsStore defaults{dir.path() + QStringLiteral("/settings.ini")};
    AppSettings settings{defaults, {}};
    ManualClock clock;
    bench::MemoryPasteboard pasteboard;
    int run = 0;

    std::unique_ptr<ClipboardStore> store(int n)
    {
        settings.setHistoryLimit(2 * n);
        auto s = std::make_unique<ClipboardStore>(dir.path() + QStringLiteral("/store-%1").arg(++run), pasteboard,
                                                  nullptr, clock, &settings);
        s->setSaveDelay(1e9);
        for (int i = 0; i < n; ++i) {
            ClipItem item;
            item.text = QStringLiteral("history text %1 with some words to make it longer than a word").arg(i);
            item.date = clock.now().addSecs(-2 * i);
            s->insert(item);
        }
        return s;
    }
};

World& world()
{
    static World w;
    return w;
}

QList<MaccyEntry> entries(int n)
{
    QList<MaccyEntry> list;
    for (int i = 0; i < n; ++i) {
        const QDateTime date = world().clock.now().addSecs(-2 * i - 1);
        list << MaccyEntry{QStringLiteral("imported text %1 with some words to make it longer than a word").arg(i),
                           date, date, QStringLiteral("com.example.editor"), false};
    }
    return list;
}

void BM_ImportEntries(benchmark::State& state)
{
    const int n = int(state.range(0));
    const QList<MaccyEntry> list = entries(n);
    for (auto _ : state) {
        state.PauseTiming();
        auto store = world().store(n);
        state.ResumeTiming();
        benchmark::DoNotOptimize(HistoryImport::maccyEntries(*store, list, {}));
        store->flushSaves();
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ImportEntries)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_InsertOneByOne(benchmark::State& state)
{
    const int n = int(state.range(0));
    const QList<MaccyEntry> list = entries(n);
    for (auto _ : state) {
        state.PauseTiming();
        auto store = world().store(n);
        state.ResumeTiming();
        for (const MaccyEntry& entry : list) {
            if (SensitiveDetector::detect(entry.text, entry.application))
                continue;
            ClipItem item = ClipItem::create(entry.text, entry.lastCopied);
            item.pinned = entry.pinned;
            item.setSourceBundleID(entry.application);
            store->insert(std::move(item));
        }
        store->flushSaves();
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_InsertOneByOne)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

QString database(int n)
{
    const QString path = world().dir.path() + QStringLiteral("/Storage-%1.sqlite").arg(n);
    if (QFile::exists(path))
        return path;
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    sqlite3_exec(db,
                 "CREATE TABLE ZHISTORYITEM (Z_PK INTEGER PRIMARY KEY, ZFIRSTCOPIEDAT, ZLASTCOPIEDAT, ZAPPLICATION,"
                 " ZPIN);"
                 "CREATE TABLE ZHISTORYITEMCONTENT (Z_PK INTEGER PRIMARY KEY, ZITEM, ZTYPE, ZVALUE);"
                 "BEGIN;",
                 nullptr, nullptr, nullptr);
    for (int i = 0; i < n; ++i) {
        const QByteArray sql =
            QStringLiteral("INSERT INTO ZHISTORYITEM VALUES (%1, %2, %2, 'com.example.editor', NULL);"
                           "INSERT INTO ZHISTORYITEMCONTENT VALUES (%1, %1,"
                           " 'public.utf8-plain-text', CAST('text number %1 of the history' AS BLOB));")
                .arg(i + 1)
                .arg(700000000 + i)
                .toUtf8();
        sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr);
    }
    sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return path;
}

void BM_ReadDatabase(benchmark::State& state)
{
    const QString path = database(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(MaccyImporter::read(path));
}
BENCHMARK(BM_ReadDatabase)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_BareQuery(benchmark::State& state)
{
    const QString path = database(int(state.range(0)));
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(
            db,
            "SELECT i.ZAPPLICATION, i.ZFIRSTCOPIEDAT, i.ZLASTCOPIEDAT, i.ZPIN, c.ZVALUE FROM ZHISTORYITEM i"
            " JOIN ZHISTORYITEMCONTENT c ON c.ZITEM = i.Z_PK WHERE c.ZTYPE = 'public.utf8-plain-text'"
            " ORDER BY i.ZLASTCOPIEDAT ASC",
            -1, &stmt, nullptr);
        QList<QString> texts;
        while (sqlite3_step(stmt) == SQLITE_ROW)
            texts << QString::fromUtf8(static_cast<const char*>(sqlite3_column_blob(stmt, 4)),
                                       sqlite3_column_bytes(stmt, 4));
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        benchmark::DoNotOptimize(texts);
    }
}
BENCHMARK(BM_BareQuery)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    bench::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    auto find = [&](const std::string& name, const std::map<std::string, double>& in) {
        const auto it = in.find(name);
        return it == in.end() ? -1.0 : it->second;
    };
    // The wall time holds the save, written and synced on the store's write thread (the same file
    // in both; its sync varies with the disk's other traffic); the processor time of the calling
    // thread holds the rest of each path's own work.
    std::printf("\nImport against the same texts inserted one by one, both saved (target: ratio <= 1):\n");
    for (const char* n : {"/1000", "/10000"}) {
        const std::string import = std::string("BM_ImportEntries") + n, single = std::string("BM_InsertOneByOne") + n;
        const double wallImport = find(import, reporter.times), wallSingle = find(single, reporter.times);
        const double cpuImport = find(import, reporter.cpuTimes), cpuSingle = find(single, reporter.cpuTimes);
        if (wallImport >= 0 && wallSingle > 0 && cpuImport >= 0 && cpuSingle > 0)
            std::printf("  %-6s wall: import %8.2f ms  one by one %8.2f ms  ratio %.2f   "
                        "calling thread: import %8.2f ms  one by one %8.2f ms  ratio %.2f\n",
                        n + 1, wallImport, wallSingle, wallImport / wallSingle, cpuImport, cpuSingle,
                        cpuImport / cpuSingle);
    }
    const double small = find("BM_ImportEntries/1000", reporter.cpuTimes),
                 large = find("BM_ImportEntries/10000", reporter.cpuTimes);
    if (small > 0 && large >= 0)
        std::printf("  import of 10,000 against 1,000 (calling thread): %.1f times (linear: 10)\n", large / small);
    return 0;
}
