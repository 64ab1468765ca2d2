#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QUrl>
#include <QUuid>

namespace larkspan {

class ClipboardStore;
struct ClipItem;

// The history as a list model: one row per entry, in the store's order. Follows the store's row
// signals, so a copy inserts a row (and a merge or a copy back moves one) instead of resetting
// the model; the view keeps its selection and scroll position.
class HistoryModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        TextRole,
        TitleRole, // the first line with text, trimmed (also the display role)
        KindRole,  // "link", "email", "code", "text", "image", "file" or "secret"
        DateRole,
        SourceAppRole,
        SourceBundleIdRole,
        PinnedRole,
        CollectionRole,
        NoteRole,
        IsSecretRole,
        SecretReasonRole,
        ExpiresAtRole,
        ThumbnailUrlRole, // "image://thumbnail/<id>" for pictures, else empty
        FilePathsRole,
        FromOtherDeviceRole,
        HasRichTextRole,
    };
    Q_ENUM(Role)

    // `store` must outlive the model.
    explicit HistoryModel(ClipboardStore& store, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return rowCount(); }
    // The entry at a row (0 <= row < count()).
    const ClipItem& at(int row) const;

    // The value of one role for an entry (shared with the other models over entries).
    static QVariant value(const ClipItem& item, int role);
    static QHash<int, QByteArray> entryRoleNames();
    // The address the thumbnail image provider serves an entry's row picture under.
    static QUrl thumbnailUrl(const QUuid& id);

Q_SIGNALS:
    void countChanged();

private:
    ClipboardStore& m_store;
};

} // namespace larkspan
