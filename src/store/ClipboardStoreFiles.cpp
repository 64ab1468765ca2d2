// Reading and writing the store's own files through the vault, and its event-log lines.
#include "store/ClipboardStore.h"

#include "support/EventLog.h"
#include "support/SecureFile.h"
#include "support/Vault.h"
#include "support/Logging.h"

#include <QFile>

namespace larkspan {

// The plain content of one of the store's files: sealed files are opened with the vault; without
// a vault a sealed file reads as absent, as does a file that cannot be read or opened.
std::optional<QByteArray> ClipboardStore::readSealed(const QString& path) const
{
    return readSealedFile(path, m_vault);
}

// The same for any thread, with the vault handed over.
std::optional<QByteArray> ClipboardStore::readSealedFile(const QString& path, const Vault* vault)
{
    SecureFile::ReadResult stored = SecureFile::read(path, vault);
    if (stored.outcome == SecureFile::ReadOutcome::Damaged || stored.outcome == SecureFile::ReadOutcome::ReadError)
        qCWarning(lcStore) << "could not read" << path
                           << (stored.outcome == SecureFile::ReadOutcome::Damaged ? "(the key does not open it)"
                                                                                  : "(read error)");
    if (!stored.ok())
        return std::nullopt;
    return std::move(stored.bytes);
}

bool ClipboardStore::writeSealed(const QByteArray& data, const QString& path) const
{
    return SecureFile::write(data, path, m_vault);
}

void ClipboardStore::record(const QString& event) const
{
    if (m_log)
        m_log->record(event, m_clock.now());
}

QString ClipboardStore::historyPath() const
{
    return m_directory + QStringLiteral("/history.json");
}

} // namespace larkspan
