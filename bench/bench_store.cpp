// The history store at 1,000, 10,000 and 100,000 entries of about 400 bytes of text each (40 MB at
// 100,000, the text budget): inserting a new text, inserting a duplicate (a merge), clearing, and
// saving and loading the sealed "history.json".
//
// Compared against:
// - insert and merge: themselves at the smaller sizes. They should stay flat as the history grows
//   (a merge with a recent entry; a merge with an entry halfway down is shown too: it costs a scan
//   to that entry, as the first equal entry from the top must be found).
// - save: the floor is the fastest honest way to put the same entries on disk, measured in the same
//   run: the same compact JSON of every entry made by the fastest writer we could write (fields
//   copied as bytes, a text converted to UTF-8 in one pass when it needs no escapes, ids and
//   numbers formatted without allocations) into one buffer sized in advance, the AES-GCM seal of
//   those bytes and the same atomic write of the sealed file (SecureFile::write). Whatever the store
//   adds on top of that is its own overhead. The older comparison, ClipItem's own writer + seal +
//   write ("OwnWriterSave"), and the fast writer and the seal without the file ("EncodeSeal": the
//   part no file system can take away) are shown too.
// - load: the floor reads the sealed file, opens it, and turns the entries' texts from UTF-8 into
//   QStrings on as many threads as the store's own load decodes on (where each text lies in the
//   file is found before the runs): no reader can do less. The older comparison, one thread making
//   a QString of every string value and a double of every number without checks or entries
//   ("OneThreadDecodeLoad"), and Qt's general JSON reader over the same bytes ("QtDocumentLoad")
//   are shown beside it.
// The ratios store / floor, and the merge halfway down at each size against the same merge at 1,000
// entries, are printed after the runs.
#include "BenchSupport.h"
#include "platform/Pasteboard.h"
#include "settings/AppSettings.h"
#include "settings/DefaultsStore.h"
#include "store/HistoryFile.h"
#include "store/ClipboardStore.h"
#include "base/Clock.h"
#include "support/SecureFile.h"
#include "support/Vault.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace larkspan;

namespace {

const Vault& vault()
{
    static const Vault v(QByteArray(Vault::keySize, 'k'));
    return v;
}

QString entryText(int i)
{
    // About 400 bytes, different for every entry.
    QString text = QStringLiteral("Entry %1: ").arg(i);
    while (text.size() < 400)
        text += QStringLiteral("the quick brown fox %1 jumps over the lazy dog; ").arg(i * 7919 % 100003);
    return text.left(400);
}

QList<ClipItem> makeEntries(int n, const QDateTime& now)
{
    QList<ClipItem> items;
    items.reserve(n);
    for (int i = 0; i < n; ++i) {
        ClipItem item;
        item.text = entryText(i);
        item.date = now.addSecs(-i);
        // As captured: 19 in 20 copies name their source application, one of a few.
        if (i % 20 != 0) {
            const int app = (i * 7) % 31 % 5;
            item.setSourceApp(QStringLiteral("App %1").arg(app));
            item.setSourceBundleID(QStringLiteral("org.example.app%1").arg(app));
        }
        items.append(item);
    }
    return items;
}

// One folder, settings and clock for every run, away from the user's files.
struct World {
    QTemporaryDir dir;
    DefaultsStore defaults{dir.path() + QStringLiteral("/settings.ini")};
    AppSettings settings{defaults, {}};
    ManualClock clock;
    bench::MemoryPasteboard pasteboard;

    QString folder(int n) const { return dir.path() + QStringLiteral("/store-%1").arg(n); }

    // Writes a sealed history of n entries (once per size) and opens a store over it.
    std::unique_ptr<ClipboardStore> store(int n)
    {
        const QString path = folder(n) + QStringLiteral("/history.json");
        if (!QFile::exists(path)) {
            QDir().mkpath(folder(n));
            QByteArray json("[");
            const QList<ClipItem> items = makeEntries(n, clock.now());
            for (qsizetype i = 0; i < items.size(); ++i) {
                if (i)
                    json.append(',');
                items[i].writeJson(json, ClipItem::DateForm::referenceSeconds);
            }
            json.append(']');
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write(*vault().seal(json));
        }
        settings.setHistoryLimit(n);
        auto s = std::make_unique<ClipboardStore>(folder(n), pasteboard, &vault(), clock, &settings);
        s->setSaveDelay(1e9); // writes are measured on their own below
        return s;
    }
};

World& world()
{
    static World w;
    return w;
}

void BM_InsertNew(benchmark::State& state)
{
    auto store = world().store(int(state.range(0)));
    int i = 0;
    for (auto _ : state) {
        world().clock.setNow(world().clock.now().addMSecs(1));
        ClipItem item;
        item.text = QStringLiteral("new text %1").arg(++i);
        item.date = world().clock.now();
        store->insert(std::move(item));
    }
}
BENCHMARK(BM_InsertNew)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void merge(benchmark::State& state, bool recent)
{
    const int n = int(state.range(0));
    auto store = world().store(n);
    for (auto _ : state) {
        world().clock.setNow(world().clock.now().addMSecs(1));
        const qsizetype at = recent ? 5 : n / 2;
        ClipItem item;
        item.text = store->items().at(at).text;
        item.date = world().clock.now();
        store->insert(std::move(item));
    }
}
void BM_MergeRecent(benchmark::State& state)
{
    merge(state, true);
}
void BM_MergeHalfwayDown(benchmark::State& state)
{
    merge(state, false);
}
BENCHMARK(BM_MergeRecent)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MergeHalfwayDown)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_Clear(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto store = world().store(int(state.range(0)));
        state.ResumeTiming();
        store->clear();
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Clear)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);

// Encode + seal + atomic write of the whole history (the save that follows a change).
void BM_Save(benchmark::State& state)
{
    auto store = world().store(int(state.range(0)));
    store->setSaveDelay(0);
    const ClipItem first = store->items().first();
    int i = 0;
    for (auto _ : state)
        store->setNote(first, QStringLiteral("note %1").arg(++i));
    if (store->saveFailed())
        state.SkipWithError("save failed");
}
BENCHMARK(BM_Save)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Read + open + decode of the whole history (a store's construction).
void BM_Load(benchmark::State& state)
{
    const int n = int(state.range(0));
    world().store(n).reset();
    for (auto _ : state) {
        auto store = world().store(n);
        if (store->items().size() != n)
            state.SkipWithError("load lost entries");
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Load)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The fastest writer of the history's JSON we could make: the same bytes as ClipItem::writeJson for
// the fields these entries have, with every constant part copied whole.
void appendFastString(QByteArray& out, QStringView text)
{
    // Most texts need no escape: then one conversion straight into the buffer.
    const char16_t* p = text.utf16();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = p[i];
        if (c < 0x20 || c == u'"' || c == u'\\' || (c >= 0xD800 && c <= 0xDFFF)) {
            ClipJson::appendString(out, text); // the rare text with escapes: the shared writer
            return;
        }
    }
    qsizetype at = out.size();
    out.resize(at + n * 3 + 2);
    char* d = out.data() + at;
    *d++ = '"';
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = p[i];
        if (c < 0x80) {
            *d++ = char(c);
        } else if (c < 0x800) {
            *d++ = char(0xC0 | (c >> 6));
            *d++ = char(0x80 | (c & 0x3F));
        } else {
            *d++ = char(0xE0 | (c >> 12));
            *d++ = char(0x80 | ((c >> 6) & 0x3F));
            *d++ = char(0x80 | (c & 0x3F));
        }
    }
    *d++ = '"';
    out.resize(d - out.data());
}

void appendFastUuid(QByteArray& out, const QUuid& id)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    const QByteArray bytes = id.toRfc4122();
    char buffer[36];
    int at = 0;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            buffer[at++] = '-';
        buffer[at++] = hex[uchar(bytes[i]) >> 4];
        buffer[at++] = hex[uchar(bytes[i]) & 15];
    }
    out.append('"').append(buffer, 36).append('"');
}

QByteArray fastEncode(const QList<ClipItem>& items, qsizetype reserve)
{
    QByteArray out;
    out.reserve(reserve);
    out.append('[');
    char number[64];
    for (qsizetype i = 0; i < items.size(); ++i) {
        const ClipItem& item = items.at(i);
        if (i)
            out.append(',');
        out.append("{\"id\":");
        appendFastUuid(out, item.id);
        out.append(",\"text\":");
        const QString text = item.text.toString();
        appendFastString(out, text);
        out.append(",\"date\":");
        const auto end = std::to_chars(number, number + sizeof number, ClipJson::referenceSeconds(item.date)).ptr;
        out.append(number, end - number);
        out.append(item.pinned ? ",\"pinned\":true" : ",\"pinned\":false");
        if (item.sourceApp()) {
            out.append(",\"sourceApp\":");
            appendFastString(out, *item.sourceApp());
        }
        if (item.sourceBundleID()) {
            out.append(",\"sourceBundleID\":");
            appendFastString(out, *item.sourceBundleID());
        }
        out.append(item.fromOtherDevice ? ",\"fromOtherDevice\":true}" : ",\"fromOtherDevice\":false}");
    }
    out.append(']');
    return out;
}

// The floor of a save: the fast writer, the seal and the atomic write of the sealed file.
void BM_FloorSave(benchmark::State& state)
{
    const QList<ClipItem> items = makeEntries(int(state.range(0)), world().clock.now());
    const qsizetype size = HistoryFile::encode(items).size();
    const QString path = world().dir.path() + QStringLiteral("/floor-%1.json").arg(state.range(0));
    for (auto _ : state)
        if (!SecureFile::write(fastEncode(items, size + 16), path, &vault()))
            state.SkipWithError("floor write failed");
}
BENCHMARK(BM_FloorSave)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The older comparison: the history's own writer, the seal and the atomic write.
void BM_OwnWriterSave(benchmark::State& state)
{
    const QList<ClipItem> items = makeEntries(int(state.range(0)), world().clock.now());
    const QString path = world().dir.path() + QStringLiteral("/own-%1.json").arg(state.range(0));
    for (auto _ : state)
        if (!SecureFile::write(HistoryFile::encode(items), path, &vault()))
            state.SkipWithError("write failed");
}
BENCHMARK(BM_OwnWriterSave)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The fast writer and the seal alone.
void BM_FloorEncodeSeal(benchmark::State& state)
{
    const QList<ClipItem> items = makeEntries(int(state.range(0)), world().clock.now());
    const qsizetype size = HistoryFile::encode(items).size();
    for (auto _ : state) {
        auto sealed = vault().seal(fastEncode(items, size + 16));
        benchmark::DoNotOptimize(sealed);
    }
}
BENCHMARK(BM_FloorEncodeSeal)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The decode of the load's floor: one pass over the bytes that makes a QString of every string
// value and a double of every number, the part of any reader that cannot be left out when the
// entries hold Qt strings, with no checks of structure and no entries built.
// The first quote or backslash from `p` on, or `end`: sixteen bytes at a time, as fast as a string's
// end can be found.
const char* quoteOrBackslash(const char* p, const char* end)
{
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    while (end - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        if (const int mask =
                _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash))))
            return p + __builtin_ctz(unsigned(mask));
        p += 16;
    }
#endif
    while (p < end && *p != '"' && *p != '\\')
        ++p;
    return p;
}

qsizetype floorDecode(QByteArrayView json, std::vector<QString>& strings)
{
    const char* p = json.data();
    const char* end = p + json.size();
    qsizetype numbers = 0;
    while (p < end) {
        const char c = *p;
        if (c == '"') {
            const char* start = ++p;
            bool escaped = false;
            for (;;) {
                p = quoteOrBackslash(p, end);
                if (p >= end || *p == '"')
                    break;
                escaped = true;
                p += 2;
            }
            p = std::min(p, end);
            const qsizetype size = p - start;
            ++p;
            const char* q = p;
            while (q < end && *q == ' ')
                ++q;
            if (q < end && *q == ':')
                continue; // a key
            // Escapes are rare in texts; where they occur the text is made and then the escapes undone.
            QString text = QString::fromUtf8(start, size);
            if (escaped)
                text.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
            strings.push_back(std::move(text));
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            double value = 0;
            const auto result = std::from_chars(p, end, value);
            p = result.ptr == p ? p + 1 : result.ptr;
            benchmark::DoNotOptimize(value);
            ++numbers;
        } else {
            ++p;
        }
    }
    return numbers;
}

// The older comparison: read and open the same sealed file the store reads, and decode it on one
// thread as fast as the entries' strings can be made (floorDecode).
void BM_OneThreadDecodeLoad(benchmark::State& state)
{
    const int n = int(state.range(0));
    world().store(n).reset();
    const QString path = world().folder(n) + QStringLiteral("/history.json");
    for (auto _ : state) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            state.SkipWithError("no history file");
            return;
        }
        auto json = vault().open(file.readAll());
        if (!json) {
            state.SkipWithError("history file does not open");
            return;
        }
        std::vector<QString> strings;
        strings.reserve(size_t(n) * 2);
        benchmark::DoNotOptimize(floorDecode(*json, strings));
        benchmark::DoNotOptimize(strings.data());
    }
}
BENCHMARK(BM_OneThreadDecodeLoad)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The floor of a load: read and open the sealed file, and make a QString of every entry's text on
// the threads the store's load decodes on (one per processor, up to eight, a megabyte and more
// each). Where the texts lie is found before the runs (no reader can skip finding them, but this
// floor does not count it).
void BM_FloorLoad(benchmark::State& state)
{
    const int n = int(state.range(0));
    world().store(n).reset();
    const QString path = world().folder(n) + QStringLiteral("/history.json");
    std::vector<std::pair<qsizetype, qsizetype>> texts; // (start, size) in the opened bytes
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            state.SkipWithError("no history file");
            return;
        }
        const std::optional<QByteArray> json = vault().open(file.readAll());
        if (!json) {
            state.SkipWithError("history file does not open");
            return;
        }
        const QByteArray key("\"text\":\"");
        for (qsizetype at = json->indexOf(key); at >= 0; at = json->indexOf(key, at)) {
            const qsizetype start = at + key.size();
            qsizetype end = start;
            while (end < json->size() && (*json)[end] != '"')
                end += (*json)[end] == '\\' ? 2 : 1;
            texts.emplace_back(start, end - start);
            at = end;
        }
    }
    for (auto _ : state) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            state.SkipWithError("no history file");
            return;
        }
        const std::optional<QByteArray> json = vault().open(file.readAll());
        if (!json) {
            state.SkipWithError("history file does not open");
            return;
        }
        const int threads =
            int(std::clamp<qsizetype>(json->size() >> 20, 1, std::clamp(std::thread::hardware_concurrency(), 1u, 8u)));
        std::vector<QString> strings(texts.size());
        const auto convert = [&](size_t part) {
            const size_t from = texts.size() * part / size_t(threads), to = texts.size() * (part + 1) / size_t(threads);
            for (size_t i = from; i < to; ++i)
                strings[i] = QString::fromUtf8(json->constData() + texts[i].first, texts[i].second);
        };
        std::vector<std::thread> helpers;
        for (int part = 1; part < threads; ++part)
            helpers.emplace_back(convert, size_t(part));
        convert(0);
        for (std::thread& helper : helpers)
            helper.join();
        benchmark::DoNotOptimize(strings.data());
    }
}
BENCHMARK(BM_FloorLoad)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The same file through Qt's general JSON reader (a document, no entries): what the load cost
// before the history had a reader of its own, shown for comparison.
void BM_QtDocumentLoad(benchmark::State& state)
{
    const int n = int(state.range(0));
    world().store(n).reset();
    const QString path = world().folder(n) + QStringLiteral("/history.json");
    for (auto _ : state) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            state.SkipWithError("no history file");
            return;
        }
        auto json = vault().open(file.readAll());
        if (!json) {
            state.SkipWithError("history file does not open");
            return;
        }
        const QJsonDocument document = QJsonDocument::fromJson(*json);
        benchmark::DoNotOptimize(document.array().size());
    }
}
BENCHMARK(BM_QtDocumentLoad)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Private folders for everything the store and the settings might touch.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    bench::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    auto find = [&](const std::string& name) {
        const auto it = reporter.times.find(name);
        return it == reporter.times.end() ? -1.0 : it->second;
    };
    std::printf("\nSave and load against the floor (fastest writer + seal + atomic write; read + open + the texts"
                " made into QStrings on the load's threads), and against the older comparisons:\n");
    for (const char* n : {"1000", "10000", "100000"}) {
        for (const auto& [mine, floor] :
             {std::pair{"BM_Save/", "BM_FloorSave/"}, std::pair{"BM_Save/", "BM_FloorEncodeSeal/"},
              std::pair{"BM_Save/", "BM_OwnWriterSave/"}, std::pair{"BM_Load/", "BM_FloorLoad/"},
              std::pair{"BM_Load/", "BM_OneThreadDecodeLoad/"}, std::pair{"BM_QtDocumentLoad/", "BM_FloorLoad/"}}) {
            const double a = find(std::string(mine) + n), b = find(std::string(floor) + n);
            if (a >= 0 && b > 0)
                std::printf("%-16s %9.2f ms   %-26s %9.2f ms   ratio %.2f\n", (std::string(mine) + n).c_str(), a,
                            (std::string(floor) + n).c_str(), b, a / b);
        }
    }
    std::printf("\nOne entry takes %zu bytes in the list, besides its strings.\n", sizeof(ClipItem));
    std::printf("\nMerges against the same merge at 1,000 entries:\n");
    for (const char* name : {"BM_MergeRecent/", "BM_MergeHalfwayDown/", "BM_InsertNew/"}) {
        const double base = find(std::string(name) + "1000");
        for (const char* n : {"10000", "100000"}) {
            const double a = find(std::string(name) + n);
            if (a >= 0 && base > 0)
                std::printf("%-26s %9.1f us   at 1,000 %9.1f us   ratio %.2f\n", (std::string(name) + n).c_str(), a,
                            base, a / base);
        }
    }
    return 0;
}
