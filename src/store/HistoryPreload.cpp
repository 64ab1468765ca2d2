#include "store/HistoryPreload.h"

#include "store/HistoryFile.h"
#include "support/Vault.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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
    std::optional<QList<ClipItem>> items = HistoryFile::decode(plain, &loaded.textUtf8Bytes);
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

} // namespace larkspan
