#pragma once

#include "base/SystemZone.h"

#include "models/HistoryModel.h"

#include <QAbstractProxyModel>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QTimeZone>
#include <QUuid>

#include <vector>

namespace larkspan {

// The window's list: the history (a HistoryModel) narrowed and ordered as the filter pipeline
// decides, with the list's own roles: the entry's id as text and the day heading of its section
// (ListView.section reads it). The rows are given whole (setRows) after every change of the
// filters and of the history; the model works out what changed and reports it row by row, so a
// copy is one inserted row and a keystroke removes and inserts rows: the model is never reset for
// either. Between a change of the history and the next setRows, it follows the source's own row
// signals, so its rows always name entries that exist. Nothing filtered (the window as it opens)
// lists the whole history as it is (setWholeHistory): the model then passes the history's row
// signals on as they come, at no cost that grows with the history. Main thread only.
class FilteredHistoryModel : public QAbstractProxyModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(int exactCount READ exactCount NOTIFY countChanged)

public:
    enum Role {
        EntryIdRole = Qt::UserRole + 100, // the id without braces ("entryId")
        SectionRole,                      // the day heading ("Today"), or empty without headings
        // Changes whenever the row's entry changes (a binding that reads it is evaluated again):
        // the number of entry changes this model has seen, as it is when read.
        RevisionRole,
    };
    Q_ENUM(Role)

    explicit FilteredHistoryModel(QObject* parent = nullptr);
    ~FilteredHistoryModel() override;

    // The history the rows come from (must outlive the model, or be replaced first).
    void setHistory(HistoryModel* history);
    HistoryModel* history() const { return m_history; }

    // The rows to list, as rows of the history. The first `exactCount` stand in the history's
    // order (ascending); the rest follow in any order. Rows outside the history are left out.
    void setRows(const QList<qsizetype>& rows, qsizetype exactCount);
    // Lists every row of the history, in its order.
    void setWholeHistory();
    bool listsWholeHistory() const { return m_whole; }
    QList<qsizetype> rows() const;
    int count() const { return m_whole ? historySize() : int(m_rows.size()); }
    int exactCount() const { return m_whole ? historySize() : int(m_exactCount); }

    // The list position of a history row; -1 when it is not listed.
    int position(qsizetype historyRow) const;
    // The history row at a list position; -1 outside the list.
    qsizetype historyRow(int position) const;

    // Whether rows carry day headings, and the time they are worked out for. The headings change
    // only when the day of `now` (in the system's time zone) or a row's entry changes.
    void setSections(bool shown);
    bool sectionsShown() const { return m_sections; }
    void setNow(const QDateTime& now);

    // Past this many separate runs of removed and inserted rows, a change of the rows is reported
    // as the rows after those both lists begin with leaving and the new ones arriving: a view
    // catches up with two changes faster than with thousands of small ones, and the rows that
    // stay at the top (those on screen, as a rule) keep their items.
    static constexpr int kMaxRuns = 48;

    // QAbstractProxyModel
    void setSourceModel(QAbstractItemModel* source) override;
    QModelIndex mapToSource(const QModelIndex& proxy) const override;
    QModelIndex mapFromSource(const QModelIndex& source) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();

private:
    void disconnectSource();
    int historySize() const { return m_history ? m_history->rowCount() : 0; }
    // How many separate runs of the history's rows `rows` (ascending) leaves out; past `most` it
    // stops counting; -1 when the rows are not ascending rows of the history.
    static qsizetype gapRuns(const QList<qsizetype>& rows, qsizetype historySize, qsizetype most);
    // The runs of rows that going from one ascending list of rows to another removes (positions
    // in `from`) and inserts (positions in `to`), in order; false past `most` runs.
    struct Run {
        bool inserted;
        qsizetype from, to;
    };
    static bool sortedRuns(const QList<qsizetype>& from, const QList<qsizetype>& to, qsizetype most,
                           std::vector<Run>& runs);
    // The whole history as rows, for a change of list from or to it.
    QList<qsizetype> everyRow() const;
    void sourceRowsInserted(int first, int last);
    void sourceRowsAboutToBeRemoved(int first, int last);
    void sourceRowsRemoved(int first, int last);
    void sourceRowMoved(int from, int to);
    void sourceDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles);
    void sourceAboutToBeReset();
    void sourceReset();
    // History rows in [from, to) move by `by`: noted, and carried out on the rows when they are
    // next read. A new list given meanwhile (as after every change of the history) is compared with
    // the moved rows on the way, and the old rows are never moved at all.
    struct Shift {
        qsizetype from, to, by;
    };
    void shiftRows(qsizetype from, qsizetype to, qsizetype by);
    qsizetype shifted(qsizetype row) const
    {
        for (const Shift& s : m_pending) {
            if (row >= s.from && row < s.to)
                row += s.by;
        }
        return row;
    }
    void settle() const;
    void applyShift(const Shift& shift) const;
    // Removes the list positions given (ascending), a run of adjacent ones at a time, last first.
    void removePositions(const QList<int>& positions);
    // A change reported in two parts: the rows after those both lists begin with leave, the new
    // ones after them arrive.
    void replaceAll(const QList<qsizetype>& rows, qsizetype exactCount);
    // The rows from position `kept` on leave and those of `rows` (none: the whole history) from
    // there on arrive; the first `kept`, the same in both lists, stay (and keep their items in a
    // view: on screen, as a rule).
    void replaceFrom(qsizetype kept, const QList<qsizetype>* rows, qsizetype exactCount);
    // How many of `rows` are the history's first rows, in order.
    static qsizetype leadingRows(const QList<qsizetype>& rows);
    void announceCount(int before);
    QString sectionOf(qsizetype historyRow) const;
    void refreshSections();

    QPointer<HistoryModel> m_history;
    bool m_whole = false; // the rows are the history's own (m_rows is not used)
    mutable QList<qsizetype> m_rows;
    mutable std::vector<Shift> m_pending;
    qsizetype m_exactCount = 0;
    bool m_sections = true;
    QDateTime m_now;
    QDate m_today;
    QTimeZone m_zone = SystemZone::zone();
    std::vector<char> m_marks; // scratch: history rows of the new list
    quint64 m_revision = 0;
    QList<QMetaObject::Connection> m_connections;
};

} // namespace larkspan
