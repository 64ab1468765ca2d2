/*
 * Presents the clipboard store's entries as a flat list without keeping a copy: row count and
 * values are read from the store at each call. The constructor ties the store's before and after
 * signals to the begin and end calls Qt requires around a change of rows, so the store has to make
 * its change between the two signals of a pair. The static functions turn a single entry into role
 * values and need no model instance, which is how SearchResultsModel answers with the same roles.
 */
#include "models/HistoryModel.h"

#include "store/ClipboardStore.h"

namespace larkspan {

namespace {

// Works on views into the text and copies only the line it returns. For example, "\n  one \ntwo"
// gives "one"; a text that is empty or only white space gives a null string.
QString titleOf(const QString& text)
{
    for (const QStringView line : QStringView(text).split(u'\n')) {
        const QStringView trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            return trimmed.toString();
    }
    return QString();
}

// A missing value becomes an invalid QVariant, so a reader can tell it from a string that is
// present but empty.
QVariant optional(const std::optional<QString>& value)
{
    return value ? QVariant(*value) : QVariant();
}

} // namespace

HistoryModel::HistoryModel(ClipboardStore& store, QObject* parent) : QAbstractListModel(parent), m_store(store)
{
    // Qt takes the last row inclusively: 3 entries inserted at row 2 are announced as rows 2 to 4.
    connect(&store, &ClipboardStore::aboutToInsert, this,
            [this](int row, int count) { beginInsertRows(QModelIndex(), row, row + count - 1); });
    connect(&store, &ClipboardStore::inserted, this, [this] {
        endInsertRows();
        Q_EMIT countChanged();
    });
    connect(&store, &ClipboardStore::aboutToRemove, this,
            [this](int row, int count) { beginRemoveRows(QModelIndex(), row, row + count - 1); });
    connect(&store, &ClipboardStore::removed, this, [this] {
        endRemoveRows();
        Q_EMIT countChanged();
    });
    // The store names the row the entry ends at; the model names the row it goes before.
    connect(&store, &ClipboardStore::aboutToMove, this, [this](int from, int to) {
        // Qt counts the destination before the moved row is taken out. An entry going from row 1
        // to row 3 is announced as going before row 4; from row 3 to row 1, as going before row 1.
        beginMoveRows(QModelIndex(), from, from, QModelIndex(), to > from ? to + 1 : to);
    });
    connect(&store, &ClipboardStore::moved, this, [this] { endMoveRows(); });
    connect(&store, &ClipboardStore::changed, this, [this](int row) {
        const QModelIndex at = index(row);
        // With no roles named, views take every role of the row as changed.
        Q_EMIT dataChanged(at, at);
    });
    connect(&store, &ClipboardStore::aboutToReset, this, [this] { beginResetModel(); });
    connect(&store, &ClipboardStore::wasReset, this, [this] {
        endResetModel();
        // Sent after the reset has ended, so a listener that reads the count or the rows finds the
        // model usable again.
        Q_EMIT countChanged();
    });
}

int HistoryModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_store.count();
}

const ClipItem& HistoryModel::at(int row) const
{
    return m_store.at(row);
}

QVariant HistoryModel::data(const QModelIndex& index, int role) const
{
    // Rejects indexes that are invalid, belong to another model or lie past the last row, so the
    // store is only asked for a row within the count.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    return value(m_store.at(index.row()), role);
}

QVariant HistoryModel::value(const ClipItem& item, int role)
{
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole: return titleOf(item.text);
    case IdRole: return item.id;
    case TextRole: return item.text.toString();
    case KindRole: return toString(item.kind());
    case DateRole: return item.date;
    case SourceAppRole: return optional(item.sourceApp());
    case SourceBundleIdRole: return optional(item.sourceBundleID());
    case PinnedRole: return item.pinned;
    case CollectionRole: return optional(item.collection());
    case NoteRole: return optional(item.note());
    case IsSecretRole: return item.sensitiveReason().has_value();
    case SecretReasonRole: return optional(item.sensitiveReason());
    case ExpiresAtRole: return item.expiresAt() ? QVariant(*item.expiresAt()) : QVariant();
    case ThumbnailUrlRole: return item.imageHash() ? thumbnailUrl(item.id) : QUrl();
    case FilePathsRole: return item.fileURLs().value_or(QStringList());
    case FromOtherDeviceRole: return item.fromOtherDevice;
    case HasRichTextRole: return item.richFile().has_value();
    default: return QVariant();
    }
}

QHash<int, QByteArray> HistoryModel::roleNames() const
{
    return entryRoleNames();
}

QHash<int, QByteArray> HistoryModel::entryRoleNames()
{
    // Built once, on the first call; later calls return implicitly shared copies.
    static const QHash<int, QByteArray> names{
        {Qt::DisplayRole, "display"},
        {IdRole, "id"},
        {TextRole, "text"},
        {TitleRole, "title"},
        {KindRole, "kind"},
        {DateRole, "date"},
        {SourceAppRole, "sourceApp"},
        {SourceBundleIdRole, "sourceBundleId"},
        {PinnedRole, "pinned"},
        {CollectionRole, "collection"},
        {NoteRole, "note"},
        {IsSecretRole, "isSecret"},
        {SecretReasonRole, "secretReason"},
        {ExpiresAtRole, "expiresAt"},
        {ThumbnailUrlRole, "thumbnailUrl"},
        {FilePathsRole, "filePaths"},
        {FromOtherDeviceRole, "fromOtherDevice"},
        {HasRichTextRole, "hasRichText"},
    };
    return names;
}

QUrl HistoryModel::thumbnailUrl(const QUuid& id)
{
    return QUrl(QStringLiteral("image://thumbnail/") + id.toString(QUuid::WithoutBraces));
}

} // namespace larkspan
