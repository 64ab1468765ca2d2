#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>

namespace larkspan {

class ContentView;

// The rows of the window's history list: the filter pipeline's result, one row per listed entry,
// each carrying its day heading when one is due. Rows are built only when the view asks for them,
// so opening the window costs the same at 100,000 entries as at 1,000; the history is first filtered
// for them when something first asks for a row or the count (until then changes cost nothing here).
// Main thread only.
class HistoryListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        TextRole,     // the start of the entry's text for a plain row (bounded)
        SummaryRole,  // the spoken one-line summary: the row's accessible name
        DateTextRole, // how long ago it was copied ("2 minutes ago")
        KindRole,     // "link", "email", "code", "text", "image", "file" or "secret"
        HeadingRole,  // the heading shown above the row ("Today"), or empty
        NumberRole,   // 1 to 9 for the first nine rows, else 0
        SelectedRole,
        CopiedRole, // the row shows the copied confirmation
        CopiedLabelRole,
        RelatedRole, // found by meaning only
        PinnedRole,
        InBasketRole,
        CanCombineRole,
        SourceAppRole,
        CollectionRole,
        NoteRole,
        PictureMatchRole,
        PictureLabelsRole,
        ThumbnailUrlRole,
        TransformsRole,  // titles of the transforms offered, in order
        ExpiresTextRole, // "in 5 minutes" for an entry with a delete timer, else empty
    };
    Q_ENUM(Role)

    // A plain row shows at most this many characters of the entry's text.
    static constexpr int textPrefix = 300;

    explicit HistoryListModel(ContentView& view, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return rowCount(); }

    // The list changed (the pipeline's rows): resets only when the rows differ.
    void listChanged();
    // Only state shown on rows changed (selection, copied mark, basket): updates those roles.
    void rowStateChanged(const QList<int>& roles);
    // The row clock ticked: the relative texts change.
    void timeChanged();

    // The text a plain row shows: the first characters of the text, line breaks as spaces.
    static QString rowText(const QString& text);

Q_SIGNALS:
    void countChanged();

private:
    // The rows as they stand, taken when they are first asked for.
    void takeFirstRows() const;

    ContentView& m_view;
    mutable QList<qsizetype> m_rows; // the rows the view was last given
    mutable quint64 m_version = 0;
    mutable bool m_primed = false; // the rows were asked for
};

} // namespace larkspan
