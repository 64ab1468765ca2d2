// Operations on single entries and on collections.
#include "store/ClipboardStore.h"

#include "privacy/SensitiveDetector.h"
#include "settings/AppSettings.h"
#include "store/StoreKeys.h"
#include "base/TextUnits.h"

#include <QCollator>
#include <QImage>

#include <algorithm>

namespace larkspan {

namespace {

// White space and line breaks off both ends.
QString trimmed(const QString& text)
{
    return text.trimmed();
}

std::optional<QString> trimmedName(const std::optional<QString>& name)
{
    if (!name)
        return std::nullopt;
    QString t = trimmed(*name);
    if (t.isEmpty())
        return std::nullopt;
    return t;
}

} // namespace

bool ClipboardStore::writeToPasteboard(const ClipItem& item)
{
    return writeEntry(item, false);
}

bool ClipboardStore::offerAgain(const ClipItem& item)
{
    return writeEntry(item, true);
}

// Puts an entry's content on the pasteboard as the only content (when `whileEmpty`, only while
// nobody holds it); false when a picture entry's file cannot be used or someone holds the
// pasteboard (it is then left as it was).
bool ClipboardStore::writeEntry(const ClipItem& item, bool whileEmpty)
{
    QList<Pasteboard::Item> content;
    bool files = false;
    switch (item.kind()) {
    case ClipKind::file: files = true; break;
    case ClipKind::image: {
        // The picture is read and checked before the pasteboard is touched: a picture that cannot
        // be used leaves the pasteboard as it was and the copy fails.
        const QString path = imagesDirectory() + QLatin1Char('/') + *item.imageHash() + QStringLiteral(".png");
        const auto bytes = StoreKeys::isPlainFileName(*item.imageHash()) ? readSealed(path) : std::nullopt;
        if (!bytes || QImage::fromData(*bytes).isNull())
            return false;
        content.append(Pasteboard::Item{qMakePair(PasteboardType::png, *bytes)});
        break;
    }
    default: {
        // A secret goes with the markers that ask clipboard tools to keep no copy of it.
        Pasteboard::Item one = Pasteboard::textItem(item.text, item.sensitiveReason().has_value());
        if (settings().keepFormatting() && item.richFile() && StoreKeys::isPlainFileName(*item.richFile())) {
            if (auto rich = readSealed(imagesDirectory() + QLatin1Char('/') + *item.richFile())) {
                const QString type =
                    item.richFile()->endsWith(QLatin1String(".rtf")) ? PasteboardType::rtf : PasteboardType::html;
                one.append({type, *rich});
            }
        }
        content.append(one);
        break;
    }
    }
    const auto write = [&](Pasteboard& board) {
        board.clear();
        if (files)
            board.writeFilePaths(*item.fileURLs());
        else
            board.writeItems(content);
    };
    if (!whileEmpty) {
        writeOwn(write);
        return true;
    }
    if (!m_pasteboard.writeWhileEmpty(write))
        return false;
    if (m_capture)
        m_capture->ownWriteDone();
    return true;
}

void ClipboardStore::writeOwn(const std::function<void(Pasteboard&)>& write)
{
    write(m_pasteboard);
    if (m_capture)
        m_capture->ownWriteDone();
}

void ClipboardStore::clearPasteboard()
{
    writeOwn([](Pasteboard& board) { board.clear(); });
}

bool ClipboardStore::copy(const ClipItem& item)
{
    // A picture whose file is gone or cannot be opened puts nothing on the clipboard (what the user
    // had stays; callers send no paste key); the entry still moves to the top as a copied one does.
    const bool written = writeToPasteboard(item);
    if (!written) {
        record(QStringLiteral("an entry could not be put on the clipboard: its picture file is missing or unreadable"));
    }
    const qsizetype index = indexOf(item.id);
    if (index < 0)
        return written;
    ClipItem updated = m_items[index];
    updated.date = m_clock.now();
    setItemAt(index, std::move(updated));
    arrange();
    publish();
    save();
    return written;
}

void ClipboardStore::deleteItem(const ClipItem& item)
{
    const qsizetype index = indexOf(item.id);
    if (index < 0)
        return;
    // Files another entry still names stay on disk and are not held.
    rememberForUndo(m_items[index], [this](const QString& ref) {
        return ref.startsWith(u'i') ? m_indexes.imageRefs.value(ref.mid(2)) > 1
                                    : m_indexes.richRefs.value(ref.mid(2)) > 1;
    });
    remove(index);
    publish();
    save();
    noteUndo(false);
}

void ClipboardStore::clear()
{
    // Every unpinned entry goes; pinned entries stay whatever their collection.
    // A file stays on disk when a pinned entry names it; a file shared by several cleared
    // entries is held once, with the first of them.
    QSet<QString> keptRefs;
    for (const ClipItem& item : std::as_const(m_items)) {
        if (!item.pinned)
            continue;
        if (item.imageHash())
            keptRefs.insert(QStringLiteral("i:") + *item.imageHash());
        if (item.richFile())
            keptRefs.insert(QStringLiteral("r:") + *item.richFile());
    }
    int goneCount = 0;
    for (const ClipItem& item : std::as_const(m_items)) {
        if (item.pinned)
            continue;
        rememberForUndo(item, [&keptRefs](const QString& ref) {
            if (keptRefs.contains(ref))
                return true;
            keptRefs.insert(ref);
            return false;
        });
        ++goneCount;
    }
    if (goneCount > 0) {
        QList<ClipItem> gone;
        gone.reserve(goneCount);
        QList<ClipItem> kept;
        kept.reserve(m_items.size() - goneCount);
        for (const ClipItem& item : std::as_const(m_items))
            (item.pinned ? kept : gone).append(item);
        if (m_arranged) {
            // The pinned entries lead an arranged list: the rest goes as one run of rows.
            const int first = int(kept.size());
            Q_EMIT aboutToRemove(first, goneCount);
            m_items.remove(first, goneCount);
            resetIndexes();
            Q_EMIT removed(first, goneCount);
        } else {
            replaceAll(kept);
        }
        for (const ClipItem& item : std::as_const(gone)) {
            if (item.richFile())
                removeRichFileIfUnused(*item.richFile());
            if (item.imageHash())
                removePictureIfUnused(*item.imageHash());
        }
        publish();
    }
    save();
    if (goneCount > 0)
        noteUndo(true);
}

// Changes the entry with `id` in place, then saves (and puts the list back in order when the
// change may move it). False when no entry has that id: nothing changes and nothing is saved.
bool ClipboardStore::updateItem(const QUuid& id, const std::function<void(ClipItem&)>& change, bool rearrange)
{
    const qsizetype index = indexOf(id);
    if (index < 0)
        return false;
    ClipItem updated = m_items[index];
    change(updated);
    setItemAt(index, std::move(updated));
    if (rearrange)
        arrange();
    publish();
    save();
    return true;
}

// Gives every entry filed under `name` (exactly) the collection `to`; always saves.
void ClipboardStore::refile(const QString& name, const std::optional<QString>& to)
{
    bool any = false;
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (m_items[i].collection() == name) {
            ClipItem updated = m_items[i];
            updated.setCollection(to);
            setItemAt(i, std::move(updated));
            any = true;
        }
    }
    if (any)
        publish();
    save();
}

void ClipboardStore::togglePin(const ClipItem& item)
{
    updateItem(
        item.id,
        [](ClipItem& entry) {
            entry.pinned = !entry.pinned;
            if (entry.pinned)
                entry.setExpiresAt(std::nullopt);
        },
        true);
}

void ClipboardStore::assign(const ClipItem& item, const std::optional<QString>& collection)
{
    updateItem(
        item.id,
        [&](ClipItem& entry) {
            entry.setCollection(trimmedName(collection));
            if (entry.collection()) {
                entry.pinned = true;
                entry.setExpiresAt(std::nullopt);
            }
        },
        true);
}

void ClipboardStore::setNote(const ClipItem& item, const QString& text)
{
    const QString t = trimmed(text);
    updateItem(
        item.id,
        [&](ClipItem& entry) {
            if (t.isEmpty())
                entry.setNote(std::nullopt);
            else
                entry.setNote(TextUnits::graphemePrefix(t, 200));
        },
        false);
}

void ClipboardStore::setDeleteTimer(const ClipItem& item, std::optional<double> seconds, const QDateTime& now)
{
    updateItem(
        item.id,
        [&](ClipItem& entry) {
            if (seconds) {
                // Clamped to about ten thousand years either way, so the date stays representable.
                const double ms = std::clamp(*seconds * 1000.0, -3.0e14, 3.0e14);
                entry.setExpiresAt(now.addMSecs(qint64(ms)));
                entry.pinned = false;
            } else {
                entry.setExpiresAt(std::nullopt);
            }
        },
        true);
}

void ClipboardStore::renameCollection(const QString& oldName, const QString& newName)
{
    const QString name = trimmed(newName);
    if (!name.isEmpty())
        refile(oldName, name);
}

void ClipboardStore::deleteCollection(const QString& name)
{
    refile(name, std::nullopt);
}

void ClipboardStore::updateText(const ClipItem& item, const QString& text)
{
    const qsizetype index = indexOf(item.id);
    if (index < 0)
        return;
    const ClipItem& current = m_items[index];
    if (current.imageHash() || current.fileURLs() || current.sensitiveReason() || text.isEmpty())
        return;
    ClipItem updated = current;
    updated.text = text;
    // The rich-text companion holds the old text: it is dropped so that a paste gives the edit.
    const std::optional<QString> oldRich = updated.richFile();
    updated.setRichFile(std::nullopt);
    if (const auto reason = SensitiveDetector::detect(text, updated.sourceBundleID())) {
        updated.setSensitiveReason(reason);
        if (settings().sensitiveMode() == SensitiveMode::expire && !updated.pinned && !updated.expiresAt())
            updated.setExpiresAt(m_clock.now().addSecs(kSecretLifetimeSeconds));
    }
    setItemAt(index, std::move(updated));
    if (oldRich)
        removeRichFileIfUnused(*oldRich);
    publish();
    save();
}

namespace {

// The names, sorted ignoring case (names that differ only in case in their plain order).
QStringList sortedNames(const QHash<QString, int>& counts)
{
    QStringList names = counts.keys();
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(names.begin(), names.end(), [&](const QString& a, const QString& b) {
        const int order = collator.compare(a, b);
        return order != 0 ? order < 0 : a < b;
    });
    return names;
}

} // namespace

QStringList ClipboardStore::collections() const
{
    return sortedNames(m_indexes.collections);
}

QStringList ClipboardStore::sourceApps() const
{
    return sortedNames(m_indexes.sourceApps);
}

void ClipboardStore::fileSuggestion(const QString& text, const std::optional<QString>& collection)
{
    if (!collection)
        return;
    auto it = std::find_if(m_items.cbegin(), m_items.cend(), [&](const ClipItem& item) {
        return item.text == text && !item.imageHash() && !item.fileURLs();
    });
    if (it == m_items.cend())
        return;
    QString name = *collection;
    for (const QString& existing : collections()) {
        if (existing.compare(*collection, Qt::CaseInsensitive) == 0) {
            name = existing;
            break;
        }
    }
    assign(*it, name);
}

} // namespace larkspan
