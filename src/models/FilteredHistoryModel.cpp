#include "models/FilteredHistoryModel.h"

#include "base/SystemZone.h"
#include "models/HistoryModel.h"
#include "store/HistoryGroup.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace larkspan {

namespace {

constexpr qsizetype kEnd = std::numeric_limits<qsizetype>::max();
constexpr char kNew = 1; // a mark: the history row is in the new list
constexpr char kOld = 2; // a mark: the history row is in the list as it stands

} // namespace

FilteredHistoryModel::FilteredHistoryModel(QObject* parent) : QAbstractProxyModel(parent) { }

FilteredHistoryModel::~FilteredHistoryModel() = default;

void FilteredHistoryModel::setHistory(HistoryModel* history)
{
    setSourceModel(history);
}

void FilteredHistoryModel::disconnectSource()
{
    for (const QMetaObject::Connection& connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
}

void FilteredHistoryModel::setSourceModel(QAbstractItemModel* source)
{
    auto* history = qobject_cast<HistoryModel*>(source);
    if (source && !history)
        return; // only a history can be filtered here
    beginResetModel();
    disconnectSource();
    QAbstractProxyModel::setSourceModel(history);
    m_history = history;
    const int before = count();
    m_rows.clear();
    m_exactCount = 0;
    m_whole = false;
    if (history) {
        m_connections << connect(history, &QAbstractItemModel::rowsAboutToBeInserted, this,
                                 [this](const QModelIndex&, int first, int last) {
                                     if (m_whole)
                                         beginInsertRows(QModelIndex(), first, last);
                                 });
        m_connections << connect(history, &QAbstractItemModel::rowsInserted, this,
                                 [this](const QModelIndex&, int first, int last) { sourceRowsInserted(first, last); });
        m_connections << connect(history, &QAbstractItemModel::rowsAboutToBeMoved, this,
                                 [this](const QModelIndex&, int start, int end, const QModelIndex&, int row) {
                                     if (m_whole)
                                         beginMoveRows(QModelIndex(), start, end, QModelIndex(), row);
                                 });
        m_connections << connect(
            history, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex&, int first, int last) { sourceRowsAboutToBeRemoved(first, last); });
        m_connections << connect(history, &QAbstractItemModel::rowsRemoved, this,
                                 [this](const QModelIndex&, int first, int last) { sourceRowsRemoved(first, last); });
        // The history moves one row at a time; `row` is where it goes before the source's row leaves.
        m_connections << connect(history, &QAbstractItemModel::rowsMoved, this,
                                 [this](const QModelIndex&, int start, int, const QModelIndex&, int row) {
                                     sourceRowMoved(start, row > start ? row - 1 : row);
                                 });
        m_connections << connect(history, &QAbstractItemModel::dataChanged, this,
                                 &FilteredHistoryModel::sourceDataChanged);
        m_connections << connect(history, &QAbstractItemModel::modelAboutToBeReset, this,
                                 &FilteredHistoryModel::sourceAboutToBeReset);
        m_connections << connect(history, &QAbstractItemModel::modelReset, this, &FilteredHistoryModel::sourceReset);
    }
    endResetModel();
    announceCount(before);
}

// --- The rows --------------------------------------------------------------------------------------

int FilteredHistoryModel::position(qsizetype historyRow) const
{
    if (m_whole)
        return historyRow >= 0 && historyRow < historySize() ? int(historyRow) : -1;
    settle();
    const auto exactEnd = m_rows.cbegin() + m_exactCount;
    const auto found = std::lower_bound(m_rows.cbegin(), exactEnd, historyRow);
    if (found != exactEnd && *found == historyRow)
        return int(found - m_rows.cbegin());
    for (auto it = exactEnd; it != m_rows.cend(); ++it) {
        if (*it == historyRow)
            return int(it - m_rows.cbegin());
    }
    return -1;
}

qsizetype FilteredHistoryModel::historyRow(int position) const
{
    if (m_whole)
        return position >= 0 && position < historySize() ? position : -1;
    settle();
    return position >= 0 && position < m_rows.size() ? m_rows.at(position) : -1;
}

bool FilteredHistoryModel::sortedRuns(const QList<qsizetype>& from, const QList<qsizetype>& to, qsizetype most,
                                      std::vector<Run>& runs)
{
    const qsizetype n = from.size(), m = to.size();
    qsizetype i = 0, j = 0;
    while (i < n || j < m) {
        if (j >= m) {
            runs.push_back({false, i, n});
            i = n;
        } else if (i >= n) {
            runs.push_back({true, j, m});
            j = m;
        } else if (from.at(i) < to.at(j)) {
            const qsizetype start = i;
            i = qsizetype(std::lower_bound(from.cbegin() + i, from.cend(), to.at(j)) - from.cbegin());
            runs.push_back({false, start, i});
        } else if (to.at(j) < from.at(i)) {
            const qsizetype start = j;
            j = qsizetype(std::lower_bound(to.cbegin() + j, to.cend(), from.at(i)) - to.cbegin());
            runs.push_back({true, start, j});
        } else {
            ++i;
            ++j;
        }
        if (qsizetype(runs.size()) > most)
            return false;
    }
    return true;
}

qsizetype FilteredHistoryModel::gapRuns(const QList<qsizetype>& rows, qsizetype historySize, qsizetype most)
{
    if (rows.isEmpty())
        return historySize > 0 ? 1 : 0;
    qsizetype runs = (rows.first() > 0 ? 1 : 0) + (rows.last() < historySize - 1 ? 1 : 0);
    for (qsizetype i = 1; i < rows.size() && runs <= most; ++i) {
        if (rows.at(i) <= rows.at(i - 1) || rows.at(i) >= historySize)
            return -1;
        if (rows.at(i) != rows.at(i - 1) + 1)
            ++runs;
    }
    return rows.first() < 0 || rows.last() >= historySize ? -1 : runs;
}

QList<qsizetype> FilteredHistoryModel::everyRow() const
{
    QList<qsizetype> rows(historySize());
    std::iota(rows.begin(), rows.end(), qsizetype(0));
    return rows;
}

QList<qsizetype> FilteredHistoryModel::rows() const
{
    if (m_whole)
        return everyRow();
    settle();
    return m_rows;
}

void FilteredHistoryModel::setWholeHistory()
{
    if (m_whole)
        return;
    settle();
    // From nothing listed (the window's first list), or from a list of many separate runs (a
    // search's matches): what is listed leaves whole and the history arrives in one range, without
    // comparing it with every row.
    const qsizetype runs = gapRuns(m_rows, historySize(), kMaxRuns);
    if (m_rows.isEmpty() || runs > kMaxRuns) {
        // The listed rows that begin the history stay.
        replaceFrom(leadingRows(m_rows), nullptr, 0);
        return;
    }
    // Whatever is listed goes over to the whole history row by row; from then on the history's own
    // row signals are passed on.
    setRows(everyRow(), historySize());
    m_rows.clear();
    m_pending.clear();
    m_exactCount = 0;
    m_whole = true;
}

void FilteredHistoryModel::setRows(const QList<qsizetype>& rows, qsizetype exactCount)
{
    if (m_whole && exactCount >= rows.size()
        && gapRuns(rows, m_history ? m_history->rowCount() : 0, kMaxRuns) > kMaxRuns) {
        // From the whole history to rows of it in many separate runs (a search's matches): the
        // history's first rows that the search keeps stay, the rest of the history leaves whole
        // and the rest of the rows arrive, without comparing them with every row.
        replaceFrom(leadingRows(rows), &rows, rows.size());
        return;
    }
    if (m_whole && exactCount >= rows.size() && !rows.isEmpty() && rows.first() == 0 && rows.last() == rows.size() - 1
        && gapRuns(rows, m_history ? m_history->rowCount() : 0, 1) == 1) {
        // The history's first rows (a term most entries hold): the rest leave.
        const int before = count();
        beginRemoveRows(QModelIndex(), int(rows.size()), before - 1);
        m_whole = false;
        m_rows = rows;
        m_exactCount = rows.size();
        m_pending.clear();
        endRemoveRows();
        announceCount(before);
        return;
    }
    if (m_whole) {
        // From the whole history to a list of its rows: the rows it lists now, then the change.
        m_whole = false;
        m_rows = everyRow();
        m_exactCount = m_rows.size();
        m_pending.clear();
    }
    const qsizetype historySize = m_history ? m_history->rowCount() : 0;
    const auto inHistory = [historySize](qsizetype row) { return row >= 0 && row < historySize; };
    const int before = count();
    const qsizetype exactBefore = m_exactCount;
    qsizetype exact = std::clamp<qsizetype>(exactCount, 0, rows.size());

    // The same rows, or one row in or out (a copy, a deletion): found in one pass over the rows as
    // the history's changes since the last list moved them, and taken as given (shared, not copied).
    const qsizetype common = std::min(m_rows.size(), rows.size());
    qsizetype at = 0;
    if (m_pending.empty()) {
        at = std::mismatch(m_rows.cbegin(), m_rows.cbegin() + common, rows.cbegin()).first - m_rows.cbegin();
    } else {
        while (at < common && shifted(m_rows.at(at)) == rows.at(at))
            ++at;
    }
    const auto sameFrom = [&](qsizetype oldFrom, qsizetype newFrom) {
        for (qsizetype i = oldFrom, j = newFrom; i < m_rows.size(); ++i, ++j) {
            if (shifted(m_rows.at(i)) != rows.at(j))
                return false;
        }
        return true;
    };
    // Rows that join after the listed ones (a search going on), the list's own order kept.
    if (m_pending.empty() && at == m_rows.size() && rows.size() > m_rows.size() + 1 && exactBefore == m_rows.size()
        && exact >= exactBefore && std::all_of(rows.cbegin() + at, rows.cend(), inHistory)
        && std::is_sorted(rows.cbegin() + std::max<qsizetype>(at - 1, 0), rows.cbegin() + exact)) {
        beginInsertRows(QModelIndex(), int(at), int(rows.size()) - 1);
        m_rows = rows;
        m_exactCount = exact;
        endInsertRows();
        announceCount(before);
        return;
    }
    if (rows.size() == m_rows.size() && at == common) {
        m_rows = rows;
        m_pending.clear();
        m_exactCount = exact;
        if (exact != exactBefore)
            Q_EMIT countChanged();
        return;
    }
    // A row that arrives in the exact part keeps it in the history's order; one that arrives after
    // it is a related row.
    const auto fits = [&] {
        if (!inHistory(rows.at(at)))
            return false;
        if (exact == exactBefore)
            return at >= exactBefore;
        if (exact != exactBefore + 1 || at > exactBefore)
            return false;
        return (at == 0 || rows.at(at - 1) < rows.at(at)) && (at + 1 >= exact || rows.at(at) < rows.at(at + 1));
    };
    if (rows.size() == m_rows.size() + 1 && fits() && sameFrom(at, at + 1)) {
        beginInsertRows(QModelIndex(), int(at), int(at));
        m_rows = rows;
        m_pending.clear();
        m_exactCount = exact;
        endInsertRows();
        announceCount(before);
        return;
    }
    if (rows.size() + 1 == m_rows.size() && exact == exactBefore - (at < exactBefore ? 1 : 0) && sameFrom(at + 1, at)) {
        beginRemoveRows(QModelIndex(), int(at), int(at));
        m_rows = rows;
        m_pending.clear();
        m_exactCount = exact;
        endRemoveRows();
        announceCount(before);
        return;
    }

    settle();
    if (!std::all_of(rows.cbegin(), rows.cend(), inHistory)) {
        QList<qsizetype> kept;
        qsizetype keptExact = 0;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (!inHistory(rows.at(i)))
                continue;
            kept.append(rows.at(i));
            if (i < exact)
                ++keptExact;
        }
        setRows(kept, keptExact);
        return;
    }
    // Positions are found by halving the exact part: it must stand in the history's order.
    if (!std::is_sorted(rows.cbegin(), rows.cbegin() + exact))
        exact = 0;
    // Two lists of exact matches (a keystroke's), both in the history's order: compared run by run
    // (halving across each), never marking every row of the history.
    if (exact == rows.size() && m_exactCount == m_rows.size()) {
        std::vector<Run> runs;
        if (!sortedRuns(m_rows, rows, kMaxRuns, runs)) {
            replaceAll(rows, exact);
            return;
        }
        if (runs.size() == 1 && !runs.front().inserted && runs.front().to == m_rows.size()) {
            // The first rows stay (the rows given are taken as they are, shared).
            beginRemoveRows(QModelIndex(), int(runs.front().from), int(runs.front().to) - 1);
            m_rows = rows;
            m_exactCount = exact;
            endRemoveRows();
            announceCount(before);
            return;
        }
        for (auto run = runs.crbegin(); run != runs.crend(); ++run) {
            if (run->inserted)
                continue;
            beginRemoveRows(QModelIndex(), int(run->from), int(run->to) - 1);
            m_rows.remove(run->from, run->to - run->from);
            m_exactCount -= run->to - run->from;
            endRemoveRows();
        }
        for (const Run& run : runs) {
            if (!run.inserted)
                continue;
            beginInsertRows(QModelIndex(), int(run.from), int(run.to) - 1);
            m_rows.insert(run.from, run.to - run.from, 0);
            std::copy(rows.cbegin() + run.from, rows.cbegin() + run.to, m_rows.begin() + run.from);
            m_exactCount += run.to - run.from;
            endInsertRows();
        }
        m_exactCount = exact;
        announceCount(before);
        if (count() == before && exact != exactBefore)
            Q_EMIT countChanged();
        return;
    }

    m_marks.assign(size_t(historySize), 0);
    for (const qsizetype row : std::as_const(rows))
        m_marks[size_t(row)] |= kNew;
    QList<int> gone;
    QList<qsizetype> kept;
    kept.reserve(m_rows.size());
    for (qsizetype p = 0; p < m_rows.size(); ++p) {
        const qsizetype row = m_rows.at(p);
        if (m_marks[size_t(row)] & kNew) {
            m_marks[size_t(row)] |= kOld;
            kept.append(row);
        } else {
            gone.append(int(p));
        }
    }
    // The rows that stay must keep their order among the new ones; only insertions follow.
    bool inOrder = true;
    int runs = 0;
    {
        qsizetype k = 0;
        bool inRun = false;
        for (const qsizetype row : std::as_const(rows)) {
            if (m_marks[size_t(row)] & kOld) {
                if (k >= kept.size() || kept.at(k) != row) {
                    inOrder = false;
                    break;
                }
                ++k;
                inRun = false;
            } else if (!inRun) {
                ++runs;
                inRun = true;
            }
        }
    }
    for (qsizetype i = 0; i < gone.size(); ++i) {
        if (i == 0 || gone.at(i) != gone.at(i - 1) + 1)
            ++runs;
    }
    if (!inOrder || runs > kMaxRuns) {
        replaceAll(rows, exact);
        return;
    }

    removePositions(gone);
    for (qsizetype i = 0; i < rows.size();) {
        if (m_marks[size_t(rows.at(i))] & kOld) {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < rows.size() && !(m_marks[size_t(rows.at(end))] & kOld))
            ++end;
        beginInsertRows(QModelIndex(), int(i), int(end - 1));
        m_rows.insert(i, end - i, 0);
        std::copy(rows.cbegin() + i, rows.cbegin() + end, m_rows.begin() + i);
        // The exact part grows with what arrives inside it.
        if (i < exact)
            m_exactCount = std::min(exact, m_exactCount + (end - i));
        endInsertRows();
        i = end;
    }
    m_exactCount = exact;
    announceCount(before);
    if (count() == before && exact != exactBefore)
        Q_EMIT countChanged();
}

void FilteredHistoryModel::replaceAll(const QList<qsizetype>& rows, qsizetype exactCount)
{
    const qsizetype common = std::min(m_rows.size(), rows.size());
    replaceFrom(std::mismatch(m_rows.cbegin(), m_rows.cbegin() + common, rows.cbegin()).first - m_rows.cbegin(), &rows,
                exactCount);
}

qsizetype FilteredHistoryModel::leadingRows(const QList<qsizetype>& rows)
{
    qsizetype n = 0;
    while (n < rows.size() && rows.at(n) == n)
        ++n;
    return n;
}

void FilteredHistoryModel::replaceFrom(qsizetype kept, const QList<qsizetype>* rows, qsizetype exactCount)
{
    const int before = count();
    const int exactBefore = this->exactCount();
    m_pending.clear();
    if (kept < before) {
        beginRemoveRows(QModelIndex(), int(kept), before - 1);
        if (m_whole) {
            m_whole = false;
            m_rows.resize(kept);
            std::iota(m_rows.begin(), m_rows.end(), qsizetype(0));
            m_exactCount = kept;
        } else {
            m_rows.resize(kept);
            m_exactCount = std::min(m_exactCount, kept);
        }
        endRemoveRows();
    }
    const qsizetype after = rows ? rows->size() : historySize();
    const auto take = [&] {
        if (rows) {
            m_whole = false;
            m_rows = *rows;
            m_exactCount = exactCount;
        } else {
            m_whole = true;
            m_rows.clear();
            m_exactCount = 0;
        }
    };
    if (kept < after) {
        beginInsertRows(QModelIndex(), int(kept), int(after) - 1);
        take();
        endInsertRows();
    }
    take();
    if (count() != before || this->exactCount() != exactBefore)
        Q_EMIT countChanged();
}

void FilteredHistoryModel::removePositions(const QList<int>& positions)
{
    qsizetype i = positions.size() - 1;
    while (i >= 0) {
        const int last = positions.at(i);
        int first = last;
        while (i > 0 && positions.at(i - 1) == first - 1)
            first = positions.at(--i);
        --i;
        beginRemoveRows(QModelIndex(), first, last);
        const qsizetype inExact = std::clamp<qsizetype>(m_exactCount - first, 0, last - first + 1);
        m_rows.remove(first, last - first + 1);
        m_exactCount -= inExact;
        endRemoveRows();
    }
}

void FilteredHistoryModel::announceCount(int before)
{
    if (count() != before)
        Q_EMIT countChanged();
}

void FilteredHistoryModel::shiftRows(qsizetype from, qsizetype to, qsizetype by)
{
    if (!m_whole && !m_rows.isEmpty())
        m_pending.push_back({from, to, by});
}

void FilteredHistoryModel::settle() const
{
    if (m_pending.empty())
        return;
    const std::vector<Shift> pending = std::exchange(m_pending, {});
    for (const Shift& shift : pending)
        applyShift(shift);
}

void FilteredHistoryModel::applyShift(const Shift& shift) const
{
    // The exact part is in order: the rows to move are one run of it, moved without a test each.
    const auto exactBegin = m_rows.begin();
    const auto exactEnd = m_rows.begin() + m_exactCount;
    const auto first = std::lower_bound(exactBegin, exactEnd, shift.from);
    const auto last = std::lower_bound(first, exactEnd, shift.to);
    for (auto it = first; it != last; ++it)
        *it += shift.by;
    for (auto it = exactEnd; it != m_rows.end(); ++it) {
        if (*it >= shift.from && *it < shift.to)
            *it += shift.by;
    }
}

// --- Following the history ---------------------------------------------------------------------------

void FilteredHistoryModel::sourceRowsInserted(int first, int last)
{
    if (m_whole) {
        endInsertRows();
        Q_EMIT countChanged();
        return;
    }
    shiftRows(first, kEnd, last - first + 1);
}

void FilteredHistoryModel::sourceRowsAboutToBeRemoved(int first, int last)
{
    if (m_whole) {
        beginRemoveRows(QModelIndex(), first, last);
        return;
    }
    settle();
    QList<int> positions;
    const auto exactEnd = m_rows.cbegin() + m_exactCount;
    for (auto it = std::lower_bound(m_rows.cbegin(), exactEnd, qsizetype(first)); it != exactEnd && *it <= last; ++it)
        positions.append(int(it - m_rows.cbegin()));
    for (auto it = exactEnd; it != m_rows.cend(); ++it) {
        if (*it >= first && *it <= last)
            positions.append(int(it - m_rows.cbegin()));
    }
    if (positions.isEmpty())
        return;
    const int before = count();
    removePositions(positions);
    announceCount(before);
}

void FilteredHistoryModel::sourceRowsRemoved(int first, int last)
{
    if (m_whole) {
        endRemoveRows();
        Q_EMIT countChanged();
        return;
    }
    shiftRows(qsizetype(last) + 1, kEnd, -(last - first + 1));
}

void FilteredHistoryModel::sourceRowMoved(int from, int to)
{
    if (m_whole) {
        endMoveRows();
        return;
    }
    if (from == to)
        return;
    const int p = position(from); // settles the rows
    if (from < to)
        applyShift({qsizetype(from) + 1, qsizetype(to) + 1, -1});
    else
        applyShift({qsizetype(to), qsizetype(from), 1});
    if (p < 0)
        return;
    m_rows[p] = to;
    if (p >= m_exactCount)
        return;
    // The exact part keeps the history's order: the row may have to move in the list too.
    const auto exactBegin = m_rows.begin();
    const auto exactEnd = m_rows.begin() + m_exactCount;
    int q;
    if (p > 0 && m_rows.at(p - 1) > to)
        q = int(std::lower_bound(exactBegin, exactBegin + p, qsizetype(to)) - exactBegin);
    else if (p + 1 < m_exactCount && m_rows.at(p + 1) < to)
        q = int(std::lower_bound(exactBegin + p + 1, exactEnd, qsizetype(to)) - exactBegin) - 1;
    else
        return;
    beginMoveRows(QModelIndex(), p, p, QModelIndex(), q > p ? q + 1 : q);
    m_rows.move(p, q);
    endMoveRows();
}

void FilteredHistoryModel::sourceDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                             const QList<int>& roles)
{
    ++m_revision;
    QList<int> changed = roles;
    if (!changed.isEmpty())
        changed << RevisionRole << SectionRole;
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
        const int p = position(row);
        if (p >= 0)
            Q_EMIT dataChanged(index(p, 0), index(p, 0), changed);
    }
}

void FilteredHistoryModel::sourceAboutToBeReset()
{
    beginResetModel();
}

void FilteredHistoryModel::sourceReset()
{
    const int before = m_whole ? -1 : count();
    m_rows.clear();
    m_pending.clear();
    m_exactCount = 0;
    endResetModel();
    announceCount(before);
}

// --- Day headings ------------------------------------------------------------------------------------

void FilteredHistoryModel::setSections(bool shown)
{
    if (m_sections == shown)
        return;
    m_sections = shown;
    refreshSections();
}

void FilteredHistoryModel::setNow(const QDateTime& now)
{
    m_now = now;
    const QTimeZone zone = SystemZone::zone();
    const QDate today = now.toTimeZone(zone).date();
    if (today == m_today && zone == m_zone)
        return;
    m_zone = zone;
    m_today = today;
    if (m_sections)
        refreshSections();
}

void FilteredHistoryModel::refreshSections()
{
    if (count() > 0)
        Q_EMIT dataChanged(index(0, 0), index(count() - 1, 0), {SectionRole});
}

QString FilteredHistoryModel::sectionOf(qsizetype historyRow) const
{
    if (!m_sections || !m_history)
        return QString();
    const QDateTime now = m_now.isValid() ? m_now : QDateTime::currentDateTimeUtc();
    return HistoryGroup::group(m_history->at(int(historyRow)), now, m_zone).title();
}

// --- QAbstractProxyModel -------------------------------------------------------------------------------

QModelIndex FilteredHistoryModel::mapToSource(const QModelIndex& proxy) const
{
    if (!m_history || !proxy.isValid() || proxy.model() != this || proxy.row() >= count())
        return QModelIndex();
    return m_history->index(int(historyRow(proxy.row())), 0);
}

QModelIndex FilteredHistoryModel::mapFromSource(const QModelIndex& source) const
{
    if (!source.isValid() || source.model() != m_history)
        return QModelIndex();
    const int p = position(source.row());
    return p >= 0 ? index(p, 0) : QModelIndex();
}

QModelIndex FilteredHistoryModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || column != 0 || row < 0 || row >= count())
        return QModelIndex();
    return createIndex(row, column);
}

QModelIndex FilteredHistoryModel::parent(const QModelIndex&) const
{
    return QModelIndex();
}

int FilteredHistoryModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

int FilteredHistoryModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 1;
}

bool FilteredHistoryModel::hasChildren(const QModelIndex& parent) const
{
    return !parent.isValid() && count() > 0;
}

QVariant FilteredHistoryModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) || !m_history)
        return QVariant();
    const qsizetype row = historyRow(index.row());
    switch (role) {
    case EntryIdRole: return m_history->at(int(row)).id.toString(QUuid::WithoutBraces);
    case SectionRole: return sectionOf(row);
    case RevisionRole: return int(m_revision % 0x40000000);
    default: return m_history->data(m_history->index(int(row), 0), role);
    }
}

QHash<int, QByteArray> FilteredHistoryModel::roleNames() const
{
    QHash<int, QByteArray> names = HistoryModel::entryRoleNames();
    names.insert(EntryIdRole, "entryId");
    names.insert(SectionRole, "section");
    names.insert(RevisionRole, "revision");
    return names;
}

} // namespace larkspan
