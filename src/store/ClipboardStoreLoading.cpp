// Setting up the store folder and loading "history.json".
#include "store/ClipboardStore.h"

#include "base/HeapTrim.h"
#include "base/LowPriorityCall.h"
#include "store/HistoryPreload.h"
#include "support/EventLog.h"
#include "support/Logging.h"
#include "support/SecureFile.h"
#include "support/Vault.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace larkspan {

void ClipboardStore::prepareAndLoad()
{
    SecureFile::prepareDirectory(m_directory);
    SecureFile::prepareDirectory(imagesDirectory());
    // A write cut short by a kill leaves its temporary file, a full copy of what it wrote (cleared
    // entries included). The store is made once the single-instance guard is held, and it is the
    // only writer of these files.
    SecureFile::removeStaleTemporaries(m_directory, QStringLiteral("history.json"));
    SecureFile::removeStaleTemporaries(imagesDirectory());

    const QString path = historyPath();
    const bool existed = QFileInfo::exists(path);
    bool needsReseal = false;
    if (m_vault && existed) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            needsReseal = !Vault::isSealed(file.read(4));
    }
    bool arranged = false;
    if (std::optional<StoreIndexes> indexes = loadHistory(existed, &arranged))
        resetIndexes(std::move(*indexes), arranged);
    else
        resetIndexes();
    // The history first: sealing many pictures takes a while, and a start cut short should find
    // the history sealed already.
    if (needsReseal && !m_saveBlocked)
        save(); // the delay is still 0: the plain history is rewritten sealed at once
    encryptExistingImages();
    if (m_loadedCleanly)
        sweepUnusedFiles();
}

// Removes picture and formatted-text files no entry names: left by a run that ended between a
// removal and the save after it. Only after a clean load, when every entry is known: after a
// load problem, a set-aside file or a run without the key it would delete every picture.
void ClipboardStore::sweepUnusedFiles()
{
    static const QRegularExpression picture(QStringLiteral("^([0-9a-f]{32})(-thumb)?\\.png$"));
    static const QRegularExpression rich(QStringLiteral("^rich-[0-9a-f]{32}\\.(rtf|html)$"));
    // A history set aside by this run or an earlier one may still be restored by hand: its
    // pictures stay.
    if (!QDir(m_directory).entryList({QStringLiteral("history.json.*")}, QDir::AllEntries | QDir::Hidden).isEmpty())
        return;
    const QDir folder(imagesDirectory());
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    int removed = 0;
    for (const QString& name : names) {
        if (const auto match = picture.match(name); match.hasMatch()) {
            if (m_indexes.imageRefs.contains(match.captured(1)))
                continue;
        } else if (rich.match(name).hasMatch()) {
            if (m_indexes.richRefs.contains(name))
                continue;
        } else {
            continue; // not a name this store makes
        }
        const QString path = folder.filePath(name);
        if (!m_vault && SecureFile::read(path, nullptr).outcome == SecureFile::ReadOutcome::SealedWithoutKey)
            continue; // sealed files are left alone without the key
        if (QFile::remove(path))
            ++removed;
    }
    if (removed > 0)
        qCInfo(lcStore) << "removed" << removed << "picture and formatted-text files no entry uses";
}

std::optional<StoreIndexes> ClipboardStore::loadHistory(bool existed, bool* arranged)
{
    if (!existed)
        return std::nullopt;
    // Read and decoded while the program was being built, or now.
    HistoryPreload::Loaded loaded = HistoryPreload::takeFor(historyPath(), m_vault);
    switch (loaded.outcome) {
    case SecureFile::ReadOutcome::Plain:
    case SecureFile::ReadOutcome::Opened: break;
    case SecureFile::ReadOutcome::Missing:
    case SecureFile::ReadOutcome::ReadError:
        // A history that exists but cannot be read is kept aside rather than saved over.
        if (!setAsideHistory(QStringLiteral("unreadable"), false))
            refuseSaving(QStringLiteral("Your history file couldn't be read or moved aside. It was left as it is in "
                                        "the Larkspan folder, and new copies won't be saved over it."));
        return std::nullopt;
    case SecureFile::ReadOutcome::SealedWithoutKey:
        // Left untouched; writes without a key never replace a sealed file.
        m_historyNeedsKey = true;
        record(QStringLiteral("history could not be opened because the storage key is unavailable"));
        m_loadProblem = QStringLiteral("Your saved history is locked with a key that isn't available right now. "
                                       "It was left untouched in the Larkspan folder; new copies won't be "
                                       "saved until the key is back.");
        return std::nullopt;
    case SecureFile::ReadOutcome::Damaged:
        if (setAsideHistory(QStringLiteral("unreadable"), true))
            return std::nullopt;
        refuseSaving(QStringLiteral("Your saved history couldn't be unlocked with this computer's key, and it "
                                    "couldn't be moved aside. It was left as it is in the Larkspan folder, and "
                                    "new copies won't be saved over it."));
        return std::nullopt;
    }
    if (loaded.items) {
        // In the file's order: a list that is not in order is arranged by the next change.
        m_items = std::move(*loaded.items);
        loaded.items.reset();
        // The file's bytes, the opened text and the decoded list are freed by now, but the
        // allocator keeps their pages (the decode ran on the reader's threads, in their own
        // arenas): give them back rather than carry them for the whole run, once the event loop
        // runs and has answered the requests waiting by then (trimming holds the arenas' locks,
        // which the rest of the start-up would wait for).
        new LowPriorityCall(this, [] { trimHeap(); });
        m_loadedCleanly = true;
        *arranged = loaded.arranged;
        return std::move(loaded.indexes);
    }
    if (auto moved = SecureFile::setAside(historyPath(), QStringLiteral("damaged"), m_clock.now())) {
        record(QStringLiteral("history file was unreadable and was set aside"));
        m_loadProblem = QStringLiteral("Your history file couldn't be read. It was kept as %1 in the Larkspan folder.")
                            .arg(QFileInfo(*moved).fileName());
        return std::nullopt;
    }
    refuseSaving(QStringLiteral("Your history file couldn't be read or moved aside. It was left as it is in the "
                                "Larkspan folder, and new copies won't be saved over it."));
    return std::nullopt;
}

// Moves "history.json" aside. `unlock` names the case of a file this computer's key cannot open,
// which goes to "history.json.unreadable" when that name is free; every other case, and an
// earlier set-aside file in the way, gets a time-stamped name. Nothing is ever replaced.
bool ClipboardStore::setAsideHistory(const QString& reason, bool unlock)
{
    const QString path = historyPath();
    std::optional<QString> moved;
    if (unlock) {
        const QString fixed = path + QStringLiteral(".unreadable");
        if (!QFileInfo::exists(fixed) && QFile::rename(path, fixed))
            moved = fixed;
    }
    if (!moved)
        moved = SecureFile::setAside(path, reason, m_clock.now());
    if (!moved)
        return false;
    const QString name = QFileInfo(*moved).fileName();
    if (unlock) {
        record(QStringLiteral("history could not be unlocked with this computer's key and was set aside"));
        m_loadProblem = QStringLiteral("Your saved history couldn't be unlocked with this computer's key. It was kept "
                                       "as %1 in the Larkspan folder.")
                            .arg(name);
    } else {
        record(QStringLiteral("history file was unreadable and was set aside"));
        m_loadProblem =
            QStringLiteral("Your history file couldn't be read. It was kept as %1 in the Larkspan folder.").arg(name);
    }
    return true;
}

void ClipboardStore::refuseSaving(const QString& problem)
{
    m_saveBlocked = true;
    m_loadProblem = problem;
    record(QStringLiteral("history file could not be read or set aside; saving is held back"));
}

} // namespace larkspan
