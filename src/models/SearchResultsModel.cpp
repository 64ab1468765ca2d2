/*
 * Keeps a ranked list of entry ids and looks each entry up in the store when its data is read, so
 * a move within the store leaves the results as they are. The hash from id to row mirrors that
 * list and is rebuilt whenever the list changes. A removal takes two steps, noting the affected
 * ids before the store acts and dropping their rows afterwards, while a store reset prunes the
 * list in one go.
 */
#include "models/SearchResultsModel.h"

#include "models/HistoryModel.h"
#include "store/ClipboardStore.h"

#include <QSet>

namespace larkspan {

SearchResultsModel::SearchResultsModel(ClipboardStore& store, QObject* parent)
    : QAbstractListModel(parent), m_store(store)
{
    // The ids are read while the store still holds the rows; they leave the results once the
    // store has removed them.
    connect(&store, &ClipboardStore::aboutToRemove, this, [this](int row, int count) {
        for (int r = row; r < row + count; ++r) {
            const QUuid id = m_store.at(r).id;
            if (m_rows.contains(id))
                m_leaving.append(id);
        }
    });
    connect(&store, &ClipboardStore::removed, this, [this] {
        // The noted ids only tell whether a result is affected; dropMissing finds the rows itself
        // by asking the store. A removal that touches no result thus skips the scan.
        if (!m_leaving.isEmpty())
            dropMissing();
        m_leaving.clear();
    });
    connect(&store, &ClipboardStore::changed, this, [this](int row) {
        const auto found = m_rows.constFind(m_store.at(row).id);
        if (found == m_rows.cend())
            return;
        const QModelIndex at = index(*found);
        Q_EMIT dataChanged(at, at);
    });
    connect(&store, &ClipboardStore::aboutToReset, this, [this] {
        beginResetModel();
        // Until the reset ends, the ids may name entries the store is replacing, so data() answers
        // nothing while this is set.
        m_resetting = true;
    });
    connect(&store, &ClipboardStore::wasReset, this, [this] {
        const qsizetype before = m_ids.size();
        m_ids.removeIf([this](const QUuid& id) { return m_store.row(id) < 0; });
        rebuildRows();
        m_resetting = false;
        endResetModel();
        // Comparing sizes is enough, as ids are only taken out here, never added.
        if (m_ids.size() != before)
            Q_EMIT countChanged();
    });
}

void SearchResultsModel::setOrder(const QList<QUuid>& ids)
{
    QList<QUuid> kept;
    kept.reserve(ids.size());
    QSet<QUuid> seen;
    for (const QUuid& id : ids) {
        // The first occurrence keeps its place: A, B, A becomes A, B. The hash holds one row per
        // id, so a repeated id would break its match with the list.
        if (seen.contains(id) || m_store.row(id) < 0)
            continue;
        seen.insert(id);
        kept.append(id);
    }
    // An unchanged order causes no reset, so views keep their selection and scroll position.
    if (kept == m_ids)
        return;
    // Worked out before the move below, which empties the new list into the member.
    const bool countMoves = kept.size() != m_ids.size();
    beginResetModel();
    m_ids = std::move(kept);
    rebuildRows();
    endResetModel();
    if (countMoves)
        Q_EMIT countChanged();
}

// Removes the rows whose entries the store no longer holds, one run of rows at a time.
void SearchResultsModel::dropMissing()
{
    bool any = false;
    // Goes from the end so that rows still to be checked keep their numbers. With A, B, C, D and B
    // and C gone, row 3 stays, rows 1 to 2 leave as one run, and the loop goes on at row 0.
    for (int row = int(m_ids.size()) - 1; row >= 0;) {
        if (m_store.row(m_ids[row]) >= 0) {
            --row;
            continue;
        }
        int first = row;
        while (first > 0 && m_store.row(m_ids[first - 1]) < 0)
            --first;
        beginRemoveRows(QModelIndex(), first, row);
        m_ids.remove(first, row - first + 1);
        // Done before the removal is announced as finished, so the hash already matches the list
        // when listeners react.
        rebuildRows();
        endRemoveRows();
        any = true;
        row = first - 1;
    }
    if (any)
        Q_EMIT countChanged();
}

void SearchResultsModel::rebuildRows()
{
    m_rows.clear();
    m_rows.reserve(m_ids.size());
    for (int row = 0; row < int(m_ids.size()); ++row)
        m_rows.insert(m_ids[row], row);
}

int SearchResultsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_ids.size());
}

QVariant SearchResultsModel::data(const QModelIndex& index, int role) const
{
    if (m_resetting || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    const int row = m_store.row(m_ids[index.row()]);
    // Between the store's removal and dropMissing, a row can still name an entry that is gone.
    if (row < 0)
        return QVariant();
    return HistoryModel::value(m_store.at(row), role);
}

QHash<int, QByteArray> SearchResultsModel::roleNames() const
{
    return HistoryModel::entryRoleNames();
}

} // namespace larkspan
