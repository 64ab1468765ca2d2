// The one road of every new entry: merging, copy rules, limits, the text budget; and what trims
// the history by itself (expiry and retention).
#include "store/ClipboardStore.h"

#include "privacy/SensitiveDetector.h"
#include "settings/AppSettings.h"
#include "store/RuleEngine.h"
#include "store/StoreKeys.h"

#include <QCryptographicHash>
#include <QFileInfo>

namespace larkspan {

// Marks a flagged text as a secret as the sensitive mode says; false when it must not be recorded.
bool ClipboardStore::applySecretMode(ClipItem& item, const QString& reason)
{
    switch (settings().sensitiveMode()) {
    case SensitiveMode::skip: return false;
    case SensitiveMode::expire: item.setExpiresAt(item.date.addSecs(kSecretLifetimeSeconds)); break;
    case SensitiveMode::keep: break;
    }
    item.setSensitiveReason(reason);
    return true;
}

std::optional<QUuid> ClipboardStore::add(const CapturedText& copy)
{
    ClipItem item = ClipItem::create(copy.text, m_clock.now());
    item.setSourceApp(copy.sourceApp);
    item.setSourceBundleID(copy.sourceBundleID);
    item.fromOtherDevice = copy.fromOtherDevice;
    if (copy.secretReason) {
        if (!applySecretMode(item, *copy.secretReason))
            return std::nullopt;
    } else if (copy.rich) {
        item.setRichFile(writeRichFile(*copy.rich));
    }
    return insert(std::move(item));
}

std::optional<QUuid> ClipboardStore::add(const QString& text, const std::optional<QString>& sourceApp,
                                         const std::optional<QString>& sourceBundleID,
                                         const std::optional<RichData>& rich, bool fromOtherDevice)
{
    return add(CapturedText{text, sourceApp, sourceBundleID, rich, fromOtherDevice,
                            SensitiveDetector::detect(text, sourceBundleID)});
}

// Writes the rich data under its content name unless that file exists. Absent when it could not
// be written: the entry then keeps its plain text only, rather than naming a missing file.
std::optional<QString> ClipboardStore::writeRichFile(const RichData& rich)
{
    const QByteArray digest = QCryptographicHash::hash(rich.data, QCryptographicHash::Sha256).left(16);
    const QString ext = rich.ext == QLatin1String("rtf") ? QStringLiteral("rtf") : QStringLiteral("html");
    const QString name = QStringLiteral("rich-") + QString::fromLatin1(digest.toHex()) + QLatin1Char('.') + ext;
    const QString path = imagesDirectory() + QLatin1Char('/') + name;
    if (QFileInfo::exists(path))
        return name;
    if (writeSealed(rich.data, path))
        return name;
    record(QStringLiteral("formatted text could not be saved; the copy was kept as plain text"));
    return std::nullopt;
}

void ClipboardStore::putText(const QString& text, bool secret)
{
    writeOwn([&text, secret](Pasteboard& board) {
        board.clear();
        board.writeItems({Pasteboard::textItem(text, secret)});
    });
}

void ClipboardStore::copyText(const QString& text, const std::optional<QString>& sourceApp)
{
    const std::optional<QString> reason = SensitiveDetector::detect(text);
    putText(text, reason.has_value());
    ClipItem item = ClipItem::create(text, m_clock.now());
    item.setSourceApp(sourceApp);
    if (reason && !applySecretMode(item, *reason))
        return;
    insert(std::move(item));
}

std::optional<QUuid> ClipboardStore::insert(ClipItem item)
{
    const QDateTime now = m_clock.now();
    const QString key = item.contentKey();
    const size_t keyHash = StoreKeys::hashOfKey(key);
    const QList<qsizetype> sameKey =
        m_indexes.keyIds.contains(keyHash) ? rowsWithKey(key, keyHash) : QList<qsizetype>();

    // 1–3: take over pin, collection, note and picture readings from the first equal entry.
    std::optional<ClipItem> earlier;
    if (!sameKey.isEmpty())
        earlier = m_items.at(sameKey.first());
    item.pinned = earlier && earlier->pinned;
    item.setCollection(earlier ? earlier->collection() : std::nullopt);
    item.setNote(earlier ? earlier->note() : std::nullopt);
    if (!item.imageText() && earlier)
        item.setImageText(earlier->imageText());
    if (!item.imageLabels() && earlier)
        item.setImageLabels(earlier->imageLabels());
    // A picture that stopped the reader is the same picture copied again: never read again. A file
    // may have changed since, and is read when asked.
    if (!item.readFailure() && earlier && item.imageHash())
        item.setReadFailure(earlier->readFailure());
    if (item.pinned) {
        item.setExpiresAt(std::nullopt);
    } else if (earlier && earlier->expiresAt()) {
        if (!item.expiresAt() || *earlier->expiresAt() < *item.expiresAt())
            item.setExpiresAt(earlier->expiresAt());
    }
    const bool isNew = !earlier;

    // 5–6: the user's copy rules; a skip leaves everything as it was.
    const QList<ClipRule> rules = settings().rules();
    if (!RuleEngine::apply(rules, item, isNew, now))
        return std::nullopt;
    if (isNew) {
        for (const QString& name : RuleEngine::shortcuts(rules, item))
            Q_EMIT shortcutWanted(name, item.text);
    }

    // 7–9: the new entry replaces every entry with its content.
    QStringList replacedRich;
    if (earlier) {
        const QList<qsizetype> rows = rowsWithKey(key, keyHash);
        for (const qsizetype row : rows) {
            const ClipItem& other = m_items.at(row);
            if (other.richFile() && other.richFile() != item.richFile())
                replacedRich.append(*other.richFile());
        }
        // From the last, so that the rows of the others still hold.
        for (auto r = rows.crbegin(); r != rows.crend(); ++r)
            takeAt(*r);
    }
    const QUuid newId = item.id;
    placeNew(std::move(item));
    for (const QString& name : std::as_const(replacedRich))
        removeRichFileIfUnused(name);

    // 10: the history limit; the new entry goes last, as if it stood at the top.
    const int limit = settings().historyLimit();
    while (m_items.size() > limit) {
        qsizetype victim = -1;
        for (qsizetype i = m_items.size() - 1; i >= 0; --i) {
            if (!m_items[i].pinned && m_items[i].id != newId) {
                victim = i;
                break;
            }
        }
        if (victim < 0) {
            const qsizetype self = indexOf(newId);
            if (self >= 0 && !m_items[self].pinned)
                victim = self;
        }
        if (victim < 0)
            break;
        remove(victim);
    }

    // 11–13
    trimToTextBudget(newId);
    arrange();
    publish();
    save();
    return newId;
}

void ClipboardStore::sweep(const QDateTime& now)
{
    purgeExpired();
    if (!m_lastRetentionCheck || m_lastRetentionCheck->msecsTo(now) > 60'000)
        purgeOld(now);
}

void ClipboardStore::purgeExpired()
{
    if (m_indexes.expiries.isEmpty())
        return;
    const QDateTime now = m_clock.now();
    const qint64 nowMs = now.toMSecsSinceEpoch();
    bool removed = false;
    while (!m_indexes.expiries.isEmpty() && m_indexes.expiries.firstKey() <= nowMs) {
        qsizetype index = -1, row = 0;
        for (auto it = m_items.cbegin(); it != m_items.cend(); ++it, ++row) {
            if (it->expiresAt() && *it->expiresAt() <= now) {
                index = row;
                break;
            }
        }
        if (index < 0)
            break;
        const ClipItem& item = m_items[index];
        if (m_pasteboard.changeCount() == lastChangeCount() && m_pasteboard.string() == item.text) {
            clearPasteboard();
        }
        remove(index);
        removed = true;
    }
    if (removed) {
        publish();
        save();
    }
}

int ClipboardStore::purgeOld(const QDateTime& now, std::optional<int> days)
{
    m_lastRetentionCheck = now;
    const int keepDays = days.value_or(settings().retentionDays());
    if (keepDays <= 0)
        return 0;
    const QDateTime cutoff = now.addSecs(-qint64(keepDays) * 86'400);
    int removed = 0;
    for (qsizetype i = m_items.size() - 1; i >= 0; --i) {
        if (!m_items[i].pinned && m_items[i].date < cutoff) {
            remove(i);
            ++removed;
        }
    }
    if (removed > 0) {
        publish();
        save();
    }
    return removed;
}

} // namespace larkspan
