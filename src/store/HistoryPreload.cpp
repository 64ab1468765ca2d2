#include "store/HistoryPreload.h"

#include "store/HistoryFile.h"
#include "support/Vault.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <string_view>
#include <vector>

namespace larkspan {

namespace {

HistoryPreload* g_standing = nullptr; // the preload a store may take

// Reads the raw bytes; the outcome is set when reading fails.
std::optional<QByteArray> readRaw(const QString& path, HistoryPreload::Loaded& loaded)
{
    QFile file(path);
    loaded.existed = file.exists();
    if (!file.open(QIODevice::ReadOnly)) {
        loaded.outcome = loaded.existed ? SecureFile::ReadOutcome::ReadError : SecureFile::ReadOutcome::Missing;
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        loaded.outcome = SecureFile::ReadOutcome::ReadError;
        return std::nullopt;
    }
    return bytes;
}

// Opens what was read as SecureFile::read() would, then decodes it.
void openAndDecode(QByteArray raw, const Vault* vault, HistoryPreload::Loaded& loaded)
{
    const bool sealed = Vault::isSealed(raw);
    loaded.plainWithVault = vault && !sealed;
    QByteArray plain;
    if (!sealed) {
        loaded.outcome = SecureFile::ReadOutcome::Plain;
        plain = std::move(raw);
    } else if (!vault) {
        loaded.outcome = SecureFile::ReadOutcome::SealedWithoutKey;
        return;
    } else {
        std::optional<QByteArray> opened = vault->open(raw);
        raw = QByteArray();
        if (!opened) {
            loaded.outcome = SecureFile::ReadOutcome::Damaged;
            return;
        }
        loaded.outcome = SecureFile::ReadOutcome::Opened;
        plain = std::move(*opened);
    }
    // Runs of a megabyte and more on up to four threads: a history of 100,000 entries is decoded in
    // a quarter of the time, and a small one in one piece as before.
    const int threads = int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    std::optional<QList<ClipItem>> items =
        HistoryPreload::decodeInParts(plain, threads, qsizetype(1) << 20, &loaded.textUtf8Bytes);
    plain = QByteArray();
    if (items) {
        loaded.items.emplace();
        loaded.items->assign(std::move(*items));
    }
}

} // namespace

HistoryPreload::HistoryPreload(const QString& path) : m_path(path)
{
    std::packaged_task<Loaded()> task([path, key = m_key.get_future()]() mutable {
        Loaded loaded;
        std::optional<QByteArray> raw = readRaw(path, loaded);
        const Vault* vault = key.get();
        if (raw)
            openAndDecode(std::move(*raw), vault, loaded);
        return loaded;
    });
    m_loaded = task.get_future();
    m_worker = std::thread(std::move(task));
    g_standing = this;
}

HistoryPreload::~HistoryPreload()
{
    if (g_standing == this)
        g_standing = nullptr;
    keyKnown(nullptr);
    if (m_worker.joinable())
        m_worker.join();
}

void HistoryPreload::keyKnown(const Vault* vault)
{
    if (m_keyTold)
        return;
    m_keyTold = true;
    m_vault = vault;
    m_key.set_value(vault);
}

HistoryPreload::Loaded HistoryPreload::take()
{
    Q_ASSERT(m_keyTold && !m_taken);
    keyKnown(nullptr);
    m_taken = true;
    if (g_standing == this)
        g_standing = nullptr;
    return m_loaded.get();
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
        openAndDecode(std::move(*raw), vault, loaded);
    return loaded;
}

// The entries of a file this program wrote are objects written one after another without white
// space between them: "},{\"" stands between two entries, and inside a string it cannot stand, as
// a quote there is escaped. Such places near the equal shares of the bytes cut the array into runs
// that are read as arrays of their own. A place that only looks like one (in the middle of an
// entry, say) leaves its run unreadable, and then the whole file goes to HistoryFile::decode():
// so what is taken is exactly what reading the whole file gives, in the same order.
std::optional<QList<ClipItem>> HistoryPreload::decodeInParts(const QByteArray& json, int parts, qsizetype minPartBytes,
                                                             std::optional<qint64>* textUtf8Bytes)
{
    const std::string_view bytes(json.constData(), size_t(json.size()));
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
    if (cuts.empty())
        return HistoryFile::decode(json, textUtf8Bytes);

    // Each run is the bytes between two cuts, as an array: the first keeps the file's start, the
    // last its end.
    const size_t runs = cuts.size() + 1;
    std::vector<std::optional<QList<ClipItem>>> decoded(runs);
    std::vector<qint64> counted(runs, 0);
    const auto decodeRun = [&](size_t run) {
        const size_t begin = run == 0 ? 0 : cuts[run - 1] + 1;
        const size_t end = run == runs - 1 ? bytes.size() : cuts[run];
        QByteArray array;
        array.reserve(qsizetype(end - begin) + 2);
        if (run > 0)
            array.append('[');
        array.append(bytes.data() + begin, qsizetype(end - begin));
        if (run < runs - 1)
            array.append(']');
        decoded[run] = HistoryFile::decodeDirect(array, &counted[run]);
    };
    std::vector<std::thread> helpers;
    for (size_t run = 1; run < runs; ++run)
        helpers.emplace_back(decodeRun, run);
    decodeRun(0);
    for (std::thread& helper : helpers)
        helper.join();

    qsizetype total = 0;
    for (const auto& run : decoded) {
        if (!run)
            return HistoryFile::decode(json, textUtf8Bytes); // not this program's plain form: the whole file decides
        total += run->size();
    }
    QList<ClipItem> items;
    items.reserve(total);
    qint64 utf8 = 0;
    for (size_t run = 0; run < runs; ++run) {
        for (ClipItem& item : *decoded[run])
            items.append(std::move(item));
        decoded[run].reset();
        utf8 += counted[run];
    }
    if (textUtf8Bytes)
        *textUtf8Bytes = utf8;
    return items;
}

} // namespace larkspan
