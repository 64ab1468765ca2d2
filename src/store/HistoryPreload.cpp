#include "store/HistoryPreload.h"

#include "store/HistoryFile.h"
#include "support/Vault.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iterator>
#include <latch>
#include <mutex>
#include <string_view>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace larkspan {

namespace {

HistoryPreload* g_standing = nullptr; // the preload a store may take

// Room made in advance in the heaps of the threads that decode runs at once. Each thread allocates
// from its own arena, and glibc grows such an arena's heap a page at a time, each step an
// mprotect() that takes the address space's lock for writing while the other threads fault in
// their fresh pages: at 100,000 entries thousands of those calls, on every thread. One block of
// about what a run will need, taken and freed at once before the run is decoded, leaves the heap
// that far accessible, so the run's own blocks grow it without a system call.
// The block's pages are also made resident in one call before it is freed, and the allocator keeps
// them while the runs are decoded: the run's blocks then land on pages that are there already.
// Faulting in the same pages one by one costs a trap each, and at 100,000 entries there are
// thousands; in a virtual machine each of those costs several times what filling the page does.
// What the run leaves unused goes back with the heap's trim once the program has answered.
// A block that large would come from mmap() of its own, so the allocator is told to serve blocks
// up to the largest room from the heap while the threads take theirs, and then back to glibc's
// default. Where the allocator was tuned from the environment, or with another allocator, nothing
// is done.
class HeapRoom {
public:
    // For `threads` threads, each of which calls make() once.
    explicit HeapRoom(int threads) : m_pending(threads)
    {
#ifdef __GLIBC__
        if (std::getenv("MALLOC_MMAP_THRESHOLD_") || std::getenv("MALLOC_TOP_PAD_")
            || (std::getenv("GLIBC_TUNABLES") && std::strstr(std::getenv("GLIBC_TUNABLES"), "malloc")))
            return;
        m_on = ::mallopt(M_MMAP_THRESHOLD, int(kLargest)) == 1;
        // Freeing the block leaves it on top of the heap: the pages stay while it is below this.
        m_keeping = m_on && ::mallopt(M_TRIM_THRESHOLD, int(2 * kLargest)) == 1;
#endif
    }
    HeapRoom(const HeapRoom&) = delete;
    HeapRoom& operator=(const HeapRoom&) = delete;

    // Makes room for about `bytes` in the calling thread's heap.
    void make(qsizetype bytes)
    {
#ifdef __GLIBC__
        if (m_on && bytes > kSmallest) {
            // Through a volatile: a block freed unused may otherwise never be asked for.
            const size_t size = size_t(std::min<qsizetype>(bytes, kLargest - kSlack));
            void* volatile block = std::malloc(size);
            if (block && m_keeping)
                makeResident(static_cast<char*>(block), size);
            std::free(block);
        }
#else
        Q_UNUSED(bytes);
#endif
        m_pending.count_down();
    }

    // Waits until every thread has made its room, and serves large blocks from mmap() again.
    void finish()
    {
        m_pending.wait();
        restore();
    }

    // Once the runs are decoded: the heaps are trimmed as before.
    ~HeapRoom()
    {
        restore();
#ifdef __GLIBC__
        if (m_keeping)
            ::mallopt(M_TRIM_THRESHOLD, kDefault);
#endif
    }

private:
    void restore()
    {
#ifdef __GLIBC__
        if (m_on.exchange(false))
            ::mallopt(M_MMAP_THRESHOLD, kDefault);
#endif
    }

    // The whole pages of the block made resident and writable in one call (Linux 5.14 and later;
    // elsewhere nothing happens and the pages come as they are first written).
    static void makeResident(char* data, size_t size)
    {
#ifndef MADV_POPULATE_WRITE
        constexpr int MADV_POPULATE_WRITE = 23;
#endif
        const quintptr kPage = quintptr(::sysconf(_SC_PAGESIZE));
        const quintptr begin = (quintptr(data) + kPage - 1) & ~(kPage - 1);
        const quintptr end = (quintptr(data) + size) & ~(kPage - 1);
        if (end > begin)
            ::madvise(reinterpret_cast<void*>(begin), size_t(end - begin), MADV_POPULATE_WRITE);
    }

    // glibc's bounds: its default threshold, and the largest it takes (half a thread heap).
    static constexpr int kDefault = 128 * 1024;
    static constexpr qsizetype kLargest = qsizetype(32) << 20;
    static constexpr qsizetype kSlack = qsizetype(1) << 20;
    static constexpr qsizetype kSmallest = qsizetype(1) << 20; // below this a heap grows quickly enough
    std::latch m_pending;
    std::atomic<bool> m_on = false;
    bool m_keeping = false; // set before the threads start, read by them
};

// A large buffer about to be filled is backed by the kernel's large pages where it allows them on
// request (transparent huge pages in "madvise" mode): one fault per 2 MiB instead of one per
// 4 KiB page. The file's bytes are filled by several threads at once, and every small fault takes
// the address space's lock that the main thread, mapping the display's libraries at the same
// time, needs for writing.
void askForLargePages(char* data, qsizetype size)
{
    constexpr quintptr kLarge = quintptr(2) << 20;
    const quintptr begin = (quintptr(data) + kLarge - 1) & ~(kLarge - 1);
    const quintptr end = (quintptr(data) + quintptr(size)) & ~(kLarge - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), size_t(end - begin), MADV_HUGEPAGE);
}

// Every page of a buffer about to be read into, written once from here. A page the kernel first
// meets while copying a read into it is faulted in kernel mode, which holds the address space's
// lock for reading through the whole fault, clearing a large page included; the main thread's
// mappings (the display's libraries, the allocator's arenas) then wait behind every such fault.
// The same faults taken from user mode here take the per-area lock instead, and pread() finds the
// pages present.
void faultInFromHere(char* data, qsizetype size)
{
    constexpr qsizetype kPage = 4096;
    volatile char* const bytes = data;
    for (qsizetype at = 0; at < size; at += kPage)
        bytes[at] = 0;
    if (size > 0)
        bytes[size - 1] = 0;
}

// Reads `size` bytes from `offset` on into `into` with pread(); false when fewer are there or
// reading fails.
bool readAt(int fd, char* into, qsizetype size, qint64 offset)
{
    while (size > 0) {
        const ssize_t got = ::pread(fd, into, size_t(size), off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        into += got;
        size -= got;
        offset += got;
    }
    return true;
}

// A large file's bytes read by a few threads at once, each into its own share of one buffer: the
// kernel's cost of a large read is mostly the fresh pages of the buffer, which the threads take in
// side by side. None when the file turns out not to be `size` bytes long (it changed while being
// read) or reading fails: the caller then reads it as it always did.
std::optional<QByteArray> readInShares(int fd, qint64 size)
{
    constexpr qint64 kShare = qint64(4) << 20;
    const int threads =
        int(std::clamp<qint64>(size / kShare, 1, std::clamp(std::thread::hardware_concurrency(), 1u, 4u)));
    if (threads < 2)
        return std::nullopt;
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    askForLargePages(bytes.data(), bytes.size());
    std::vector<char> ok(size_t(threads), 0);
    const auto readShare = [&](int i) {
        const qint64 from = size / threads * i;
        const qint64 to = i == threads - 1 ? size : size / threads * (i + 1);
        faultInFromHere(bytes.data() + from, qsizetype(to - from));
        ok[size_t(i)] = readAt(fd, bytes.data() + from, qsizetype(to - from), from);
    };
    std::vector<std::thread> helpers;
    for (int i = 1; i < threads; ++i)
        helpers.emplace_back(readShare, i);
    readShare(0);
    for (std::thread& helper : helpers)
        helper.join();
    char more = 0;
    if (std::find(ok.cbegin(), ok.cend(), 0) != ok.cend() || ::pread(fd, &more, 1, off_t(size)) != 0)
        return std::nullopt;
    return bytes;
}

// Reads the raw bytes; the outcome is set when reading fails.
std::optional<QByteArray> readRaw(const QString& path, HistoryPreload::Loaded& loaded)
{
    QFile file(path);
    loaded.existed = file.exists();
    if (!file.open(QIODevice::ReadOnly)) {
        loaded.outcome = loaded.existed ? SecureFile::ReadOutcome::ReadError : SecureFile::ReadOutcome::Missing;
        return std::nullopt;
    }
    if (!file.isSequential() && file.handle() >= 0) {
        if (std::optional<QByteArray> bytes = readInShares(file.handle(), file.size()))
            return bytes;
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        loaded.outcome = SecureFile::ReadOutcome::ReadError;
        return std::nullopt;
    }
    return bytes;
}

// Opens what was read as SecureFile::read() would, then decodes it and builds the store's
// indexes over the entries. `raw` is opened in place; the caller frees it.
void openAndDecode(QByteArray& raw, const Vault* vault, HistoryPreload::Loaded& loaded)
{
    const bool sealed = Vault::isSealed(raw);
    loaded.plainWithVault = vault && !sealed;
    QByteArrayView plain;
    if (!sealed) {
        loaded.outcome = SecureFile::ReadOutcome::Plain;
        plain = raw;
    } else if (!vault) {
        loaded.outcome = SecureFile::ReadOutcome::SealedWithoutKey;
        return;
    } else {
        // In the bytes read: a second buffer as large as the file would cost as much again in
        // fresh pages as deciphering does.
        std::optional<QByteArrayView> opened = vault->openInPlace(raw);
        if (!opened) {
            loaded.outcome = SecureFile::ReadOutcome::Damaged;
            return;
        }
        loaded.outcome = SecureFile::ReadOutcome::Opened;
        plain = *opened;
    }
    // Runs of a megabyte and more on up to eight threads (one per processor): a history of 100,000
    // entries is decoded in an eighth of the time, and a small one in one piece as before.
    const int threads = int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    std::optional<HistoryPreload::DecodedRuns> decoded = HistoryPreload::decodeRuns(plain, threads, qsizetype(1) << 20);
    if (!decoded)
        return;
    loaded.textUtf8Bytes = decoded->textUtf8Bytes;
    loaded.items.emplace();
    loaded.indexes.emplace();
    HistoryPreload::layOutAndJoin(std::move(*decoded), threads, *loaded.items, *loaded.indexes, loaded.arranged);
}

} // namespace

// What the worker waits for before opening the file: the key told by the program, or one found
// early by the key's look-up, whichever comes first. Shared with the look-up's thread, which may
// outlive the preload.
struct HistoryPreload::KeyState {
    std::mutex mutex;
    std::condition_variable changed;
    bool told = false;
    const Vault* vault = nullptr;
    std::optional<Vault> early;
};

HistoryPreload::HistoryPreload(const QString& path) : m_path(path), m_key(std::make_shared<KeyState>())
{
    // A preload starts before the application object exists. Qt takes the first thread that uses it
    // (that makes an object, as the worker's file is) for the main thread, on which the application
    // object must then be made: the thread that starts the preload claims it before the worker runs.
    QThread::currentThread();
    std::promise<Outcome> outcome;
    m_loaded = outcome.get_future();
    m_worker = std::thread([path, key = m_key, outcome = std::move(outcome)]() mutable {
        std::optional<QByteArray> raw;
        try {
            Outcome done;
            raw = readRaw(path, done.loaded);
            const Vault* vault = nullptr;
            {
                std::unique_lock lock(key->mutex);
                key->changed.wait(lock, [&key] { return key->told || key->early; });
                done.byEarlyKey = !key->told;
                // The early key stays in the shared state, unchanged, until the state ends.
                vault = key->told ? key->vault : &*key->early;
            }
            if (raw)
                openAndDecode(*raw, vault, done.loaded);
            outcome.set_value(std::move(done));
        } catch (...) {
            outcome.set_exception(std::current_exception()); // thrown again where it is taken
        }
        // The file's bytes are given back only now, while the store takes the outcome.
    });
    g_standing = this;
}

HistoryPreload::~HistoryPreload()
{
    if (g_standing == this)
        g_standing = nullptr;
    keyKnown(nullptr);
    if (m_worker.joinable())
        m_worker.join();
    const std::lock_guard lock(m_key->mutex);
    m_key->early.reset();
}

void HistoryPreload::keyKnown(const Vault* vault)
{
    if (m_keyTold)
        return;
    m_keyTold = true;
    m_vault = vault;
    {
        const std::lock_guard lock(m_key->mutex);
        m_key->told = true;
        m_key->vault = vault;
    }
    m_key->changed.notify_all();
}

std::function<void(const QByteArray&)> HistoryPreload::earlyKeyReceiver() const
{
    return [key = m_key](const QByteArray& secret) {
        {
            const std::lock_guard lock(key->mutex);
            if (key->told || key->early)
                return;
            key->early.emplace(secret);
        }
        key->changed.notify_all();
    };
}

HistoryPreload::Loaded HistoryPreload::take()
{
    Q_ASSERT(m_keyTold && !m_taken);
    keyKnown(nullptr);
    m_taken = true;
    if (g_standing == this)
        g_standing = nullptr;
    Outcome done = m_loaded.get();
    bool same = false;
    {
        // The early key is not kept past this point.
        const std::lock_guard lock(m_key->mutex);
        same = done.byEarlyKey && m_vault && *m_vault == *m_key->early;
        m_key->early.reset();
    }
    if (done.byEarlyKey) {
        // The program settled on another key (or none): what reading the file now gives.
        if (!same)
            return readNow(m_path, m_vault);
    }
    return std::move(done.loaded);
}

HistoryPreload::Loaded HistoryPreload::takeFor(const QString& path, const Vault* vault)
{
    HistoryPreload* standing = g_standing;
    if (standing && standing->m_keyTold && standing->m_vault == vault
        && QDir::cleanPath(standing->m_path) == QDir::cleanPath(path))
        return standing->take();
    return readNow(path, vault);
}

HistoryPreload::Loaded HistoryPreload::readNow(const QString& path, const Vault* vault)
{
    Loaded loaded;
    if (std::optional<QByteArray> raw = readRaw(path, loaded))
        openAndDecode(*raw, vault, loaded);
    return loaded;
}

// The entries of a file this program wrote are objects written one after another without white
// space between them: "},{\"" stands between two entries, and inside a string it cannot stand, as
// a quote there is escaped. Such places near the equal shares of the bytes cut the array into runs
// that are read as arrays of their own. A place that only looks like one (in the middle of an
// entry, say) leaves its run unreadable, and then the whole file goes to HistoryFile::decode():
// so what is taken is exactly what reading the whole file gives, in the same order.
std::optional<HistoryPreload::DecodedRuns> HistoryPreload::decodeRuns(QByteArrayView json, int parts,
                                                                      qsizetype minPartBytes)
{
    const std::string_view bytes(json.data(), size_t(json.size()));
    std::vector<size_t> cuts; // the commas between two runs
    parts = int(std::min<qsizetype>(parts, json.size() / std::max<qsizetype>(minPartBytes, 1)));
    for (int i = 1; i < parts; ++i) {
        const size_t from =
            std::max(size_t(json.size()) / size_t(parts) * size_t(i), cuts.empty() ? 0 : cuts.back() + 1);
        const size_t at = bytes.find("},{\"", from);
        if (at == std::string_view::npos)
            break;
        cuts.push_back(at + 1);
    }

    DecodedRuns out;
    const auto whole = [&]() -> std::optional<DecodedRuns> {
        std::optional<QList<ClipItem>> items = HistoryFile::decode(json, &out.textUtf8Bytes);
        if (!items)
            return std::nullopt;
        out.lists.push_back(std::move(*items));
        out.pieces.push_back(StoreIndexes::pieceOf(out.lists, !out.textUtf8Bytes));
        return std::move(out);
    };
    if (cuts.empty())
        return whole();

    // Each run is the bytes between two cuts: the first keeps the file's start, the last its end,
    // and those between are read as if put in brackets.
    const size_t runs = cuts.size() + 1;
    std::vector<std::optional<std::vector<QList<ClipItem>>>> decoded(runs);
    std::vector<StoreIndexes::Piece> pieces(runs);
    std::vector<qint64> counted(runs, 0);
    // The entries of a run take about as many bytes as their JSON, in many small blocks.
    HeapRoom room{int(runs)};
    const auto decodeRun = [&](size_t run) {
        const size_t begin = run == 0 ? 0 : cuts[run - 1] + 1;
        const size_t end = run == runs - 1 ? bytes.size() : cuts[run];
        room.make(qsizetype(end - begin) * 3 / 2);
        if (run == 0)
            room.finish();
        decoded[run] =
            HistoryFile::decodeDirectRun(QByteArrayView(bytes.data() + begin, qsizetype(end - begin)), run == 0,
                                         run == runs - 1, HistorySequence::kMaxChunk / 2, &counted[run]);
        // The direct reader counted the texts' size.
        if (decoded[run])
            pieces[run] = StoreIndexes::pieceOf(*decoded[run], false);
    };
    std::vector<std::thread> helpers;
    for (size_t run = 1; run < runs; ++run)
        helpers.emplace_back(decodeRun, run);
    decodeRun(0);
    for (std::thread& helper : helpers)
        helper.join();

    for (const auto& run : decoded) {
        if (!run)
            return whole(); // not this program's plain form: the whole file decides
    }
    qint64 utf8 = 0;
    for (size_t run = 0; run < runs; ++run) {
        std::move(decoded[run]->begin(), decoded[run]->end(), std::back_inserter(out.lists));
        utf8 += counted[run];
    }
    out.pieces = std::move(pieces);
    out.textUtf8Bytes = utf8;
    return out;
}

void HistoryPreload::layOutAndJoin(DecodedRuns&& decoded, int threads, HistorySequence& items, StoreIndexes& indexes,
                                   bool& arranged)
{
    // The list on a thread of its own while this one joins the indexes: neither changes the
    // entries the other reads. Their two hash tables (ids, content keys) are filled part by part,
    // on half of the threads each.
    QThreadPool pool;
    pool.setMaxThreadCount(std::max(threads, 1));
    const int listingThreads = std::max(1, threads / 2);
    std::thread listing([&] { items.assign(std::move(decoded.lists), &pool, listingThreads); });
    indexes = StoreIndexes::join(std::move(decoded.pieces), decoded.textUtf8Bytes, &arranged, &pool,
                                 std::max(1, threads - listingThreads));
    listing.join();
}

std::optional<QList<ClipItem>> HistoryPreload::decodeInParts(QByteArrayView json, int parts, qsizetype minPartBytes,
                                                             std::optional<qint64>* textUtf8Bytes)
{
    std::optional<DecodedRuns> decoded = decodeRuns(json, parts, minPartBytes);
    if (textUtf8Bytes)
        *textUtf8Bytes = decoded ? decoded->textUtf8Bytes : std::nullopt;
    if (!decoded)
        return std::nullopt;
    QList<ClipItem> items;
    for (QList<ClipItem>& list : decoded->lists)
        items.append(std::move(list));
    return items;
}

} // namespace larkspan
