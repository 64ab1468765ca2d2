#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QUuid>

namespace larkspan {

class ClipboardStore;

// The entries a search found, in the order the search ranked them (the ids SearchCoordinator
// delivers), with the same roles as HistoryModel. Rows follow the store: an entry that leaves
// the history leaves the results, and a changed entry's row reports the change. New entries join
// only with the next search's order.
class SearchResultsModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    // `store` must outlive the model.
    explicit SearchResultsModel(ClipboardStore& store, QObject* parent = nullptr);

    // Replaces the results with these entries, in this order; ids the history does not hold and
    // repeated ids are left out.
    void setOrder(const QList<QUuid>& ids);
    QList<QUuid> order() const { return m_ids; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return int(m_ids.size()); }

Q_SIGNALS:
    void countChanged();

private:
    void rebuildRows();
    void dropMissing();

    ClipboardStore& m_store;
    QList<QUuid> m_ids;
    QHash<QUuid, int> m_rows; // id -> row of the results
    QList<QUuid> m_leaving;   // ids of the store rows about to be removed
    bool m_resetting = false;
};

} // namespace larkspan
