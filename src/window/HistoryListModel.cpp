/*
 * Feeds a list view with the filtered entries without copying them: it holds only store row
 * numbers and the history version they belong to, and data looks the entry up anew for each role
 * asked. The numbers are a snapshot, taken at the first request and after that replaced only in
 * listChanged, between the signals a view needs to stay in step. Selection, marks and time leave
 * the snapshot alone and only announce which roles to read again.
 */
#include "window/HistoryListModel.h"

#include "base/TextUnits.h"
#include "models/HistoryModel.h"
#include "store/HistoryGroup.h"
#include "window/Announce.h"
#include "window/ApplicableTransforms.h"
#include "window/ContentView.h"
#include "window/RowClock.h"

namespace larkspan {

HistoryListModel::HistoryListModel(ContentView& view, QObject* parent) : QAbstractListModel(parent), m_view(view) { }

int HistoryListModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    takeFirstRows();
    return int(m_rows.size());
}

void HistoryListModel::takeFirstRows() const
{
    // Nothing has seen a row yet, so no view holds rows these could contradict: taken without
    // signals, as if the model had always had them.
    if (m_primed)
        return;
    m_primed = true;
    m_rows = m_view.filteredRows();
    m_version = m_view.historyVersion();
}

QHash<int, QByteArray> HistoryListModel::roleNames() const
{
    return {
        {IdRole, "entryId"},
        {TextRole, "rowText"},
        {SummaryRole, "summary"},
        {DateTextRole, "dateText"},
        {KindRole, "kind"},
        {HeadingRole, "heading"},
        {NumberRole, "number"},
        {SelectedRole, "isSelected"},
        {CopiedRole, "isCopied"},
        {CopiedLabelRole, "copiedLabel"},
        {RelatedRole, "isRelated"},
        {PinnedRole, "pinned"},
        {InBasketRole, "inBasket"},
        {CanCombineRole, "canCombine"},
        {SourceAppRole, "sourceApp"},
        {CollectionRole, "collection"},
        {NoteRole, "note"},
        {PictureMatchRole, "pictureMatch"},
        {PictureLabelsRole, "pictureLabels"},
        {ThumbnailUrlRole, "thumbnailUrl"},
        {TransformsRole, "transforms"},
        {ExpiresTextRole, "expiresText"},
    };
}

QString HistoryListModel::rowText(const QString& text)
{
    const qsizetype end = TextUnits::graphemeBoundary(text, textPrefix);
    QString shown = text.left(end);
    // The pair goes first, or a CRLF would leave two spaces instead of one. Whether to add the
    // ellipsis is judged by the original length, as replacing pairs shortens the shown text.
    shown.replace(QLatin1String("\r\n"), QLatin1String(" "));
    shown.replace(QLatin1Char('\n'), QLatin1Char(' '));
    shown.replace(QLatin1Char('\r'), QLatin1Char(' '));
    if (end < text.size())
        shown += QStringLiteral("…");
    return shown;
}

QVariant HistoryListModel::data(const QModelIndex& index, int role) const
{
    takeFirstRows();
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const int position = index.row();
    const qsizetype storeRow = m_rows.at(position);
    // The snapshot can be older than the store until listChanged runs, so a number may lie past
    // the end of a history that has shrunk.
    if (storeRow < 0 || storeRow >= m_view.store().count())
        return {};
    const ClipItem& item = m_view.store().at(storeRow);

    switch (role) {
    case Qt::DisplayRole:
    case TextRole:
        // A secret's row shows the reason it counts as one, never its text.
        if (item.kind() == ClipKind::secret)
            return item.sensitiveReason().value_or(QString());
        return rowText(item.text);
    case IdRole: return item.id.toString(QUuid::WithoutBraces);
    case SummaryRole: return Announce::accessibilitySummary(item, m_view.rowClock().now());
    case DateTextRole: return RowClock::copied(item.date, m_view.rowClock().now());
    case KindRole: return toString(item.kind());
    // Only the first row of a run in the same group carries the title: groups A, A, B give A's
    // title, nothing, B's title. The neighbour compared is the row listed above, not the one
    // before it in the store.
    case HeadingRole: {
        if (!m_view.showsHeadings())
            return QString();
        const QDateTime now = m_view.clock().now();
        const HistoryGroup group = HistoryGroup::group(item, now);
        if (position > 0) {
            const qsizetype before = m_rows.at(position - 1);
            if (before >= 0 && before < m_view.store().count()
                && HistoryGroup::group(m_view.store().at(before), now) == group)
                return QString();
        }
        return group.title();
    }
    case NumberRole: return position < 9 ? position + 1 : 0;
    case SelectedRole: return m_view.selection() == item.id;
    case CopiedRole: return m_view.copiedID() == item.id;
    case CopiedLabelRole: return m_view.copiedLabel();
    // With a query and an exactCount of 3, positions 0 to 2 are exact matches and those from 3 on
    // are related.
    case RelatedRole: return !m_view.query().isEmpty() && position >= m_view.exactCount();
    case PinnedRole: return item.pinned;
    case InBasketRole: return m_view.basket().contains(item.id);
    case CanCombineRole: return !item.imageHash() && !item.fileURLs() && !item.sensitiveReason();
    case SourceAppRole: return item.sourceApp().value_or(QString());
    case CollectionRole: return item.collection().value_or(QString());
    case NoteRole: return item.note().value_or(QString());
    case PictureMatchRole: return m_view.pictureHint(item).text.value_or(QString());
    case PictureLabelsRole: return m_view.pictureHint(item).labels.value_or(QString());
    case ThumbnailUrlRole: return item.imageHash() ? HistoryModel::thumbnailUrl(item.id) : QUrl();
    case TransformsRole: {
        QStringList titles;
        for (const TextTransform transform : m_view.transforms().list(item))
            titles.append(transform.menuTitle(item.text));
        return titles;
    }
    case ExpiresTextRole:
        // A countdown keeps the true date, even when it lies ahead.
        return item.expiresAt() ? RowClock::relative(*item.expiresAt(), m_view.rowClock().now()) : QString();
    default: return {};
    }
}

void HistoryListModel::listChanged()
{
    // Until something asks for the rows there are none to change: the history is filtered when
    // the rows are first wanted (the window opening), not at every change before that.
    if (!m_primed)
        return;
    const QList<qsizetype>& rows = m_view.filteredRows();
    const quint64 version = m_view.historyVersion();
    // Equal numbers are not enough: after a change of history, row 4 may be another entry, so a
    // new version resets the model even then.
    if (rows == m_rows && version == m_version)
        return;
    const int before = int(m_rows.size());
    // Going from rows 2, 5 to 2, 5, 9, 7 announces positions 2 to 3 as inserted and leaves the
    // rows already shown alone. The version is the same, so it needs no update.
    if (version == m_version && rows.size() > m_rows.size()
        && std::equal(m_rows.cbegin(), m_rows.cend(), rows.cbegin())) {
        // Rows found by meaning arrive after the exact ones: only add them.
        beginInsertRows(QModelIndex(), before, int(rows.size()) - 1);
        m_rows = rows;
        endInsertRows();
    } else {
        beginResetModel();
        m_rows = rows;
        m_version = version;
        endResetModel();
    }
    // Sent after the model has ended its change, so that a reader of count gets the new number.
    if (before != m_rows.size())
        Q_EMIT countChanged();
}

void HistoryListModel::rowStateChanged(const QList<int>& roles)
{
    // An empty list has no last index to announce; this also covers the time before the first
    // request.
    if (m_rows.isEmpty())
        return;
    Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1), roles);
}

// These are the roles that data works out from a clock; headings are among them because entries
// change group as time passes. A new role that shows time belongs here too.
void HistoryListModel::timeChanged()
{
    rowStateChanged({SummaryRole, DateTextRole, ExpiresTextRole, HeadingRole});
}

} // namespace larkspan
