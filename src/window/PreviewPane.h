#pragma once

#include "store/ClipItem.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

namespace larkspan {

// The preview pane's state: the entry shown in full, its mask and reveal, and editing with a
// draft. The pane's own state (revealed, editing, draft) belongs to one entry: when the window
// hands the pane another entry, editing ends and the draft is dropped (it is never saved into
// another entry, and never saved without the user's Save), and a revealed secret is masked again.
class PreviewPane : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasItem READ hasItem NOTIFY itemChanged)
    Q_PROPERTY(QUuid itemId READ itemId NOTIFY itemChanged)
    Q_PROPERTY(QString kind READ kind NOTIFY itemChanged)
    Q_PROPERTY(QString symbol READ symbol NOTIFY itemChanged)
    Q_PROPERTY(QString headerTitle READ headerTitle NOTIFY itemChanged)
    Q_PROPERTY(QString text READ text NOTIFY itemChanged)
    Q_PROPERTY(QString maskText READ maskText NOTIFY itemChanged)
    Q_PROPERTY(QStringList filePaths READ filePaths NOTIFY itemChanged)
    Q_PROPERTY(QString details READ details NOTIFY itemChanged)
    Q_PROPERTY(bool monospaced READ monospaced NOTIFY itemChanged)
    Q_PROPERTY(bool isSecret READ isSecret NOTIFY itemChanged)
    Q_PROPERTY(bool isImage READ isImage NOTIFY itemChanged)
    Q_PROPERTY(bool isFile READ isFile NOTIFY itemChanged)
    Q_PROPERTY(bool offersEdit READ offersEdit NOTIFY itemChanged)
    Q_PROPERTY(bool canEdit READ canEdit NOTIFY itemChanged)
    Q_PROPERTY(QString editUnavailableReason READ editUnavailableReason NOTIFY itemChanged)
    Q_PROPERTY(bool revealed READ revealed NOTIFY stateChanged)
    Q_PROPERTY(bool editing READ editing NOTIFY stateChanged)
    Q_PROPERTY(QString draft READ draft WRITE setDraft NOTIFY stateChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY stateChanged)

public:
    // Texts longer than this (UTF-16 units) are shown whole but not edited in place: the text
    // editor of the window turns sluggish well before; Edit is then disabled with a reason.
    static constexpr qsizetype kEditLimit = 256 * 1024;

    explicit PreviewPane(QObject* parent = nullptr);

    // The entry shown (none: the pane is closed and forgets its state). A different id resets
    // revealed, editing and draft; the same id keeps them, except that editing ends when the
    // entry can no longer be edited and the mask returns when it has become a secret.
    void setItem(const std::optional<ClipItem>& item);
    std::optional<ClipItem> item() const { return m_item; }

    bool hasItem() const { return m_item.has_value(); }
    QUuid itemId() const { return m_item ? m_item->id : QUuid(); }
    QString kind() const;
    QString symbol() const;
    QString headerTitle() const;
    QString text() const { return m_item ? m_item->text.toString() : QString(); }
    QString maskText() const;
    QStringList filePaths() const;
    QString details() const { return m_details; }
    bool monospaced() const;
    bool isSecret() const;
    bool isImage() const;
    bool isFile() const;
    bool offersEdit() const; // Edit is shown: no picture, no files, no secret
    bool canEdit() const;    // and enabled: within kEditLimit
    QString editUnavailableReason() const;

    bool revealed() const { return m_revealed; }
    bool editing() const { return m_editing; }
    QString draft() const { return m_draft; }
    void setDraft(const QString& draft);
    bool canSave() const { return m_editing && !m_draft.isEmpty(); }

    Q_INVOKABLE void reveal();
    Q_INVOKABLE void edit();
    // Hands the whole draft over (saveRequested) with the id the editing started on, then ends
    // editing.
    Q_INVOKABLE void save();
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void paste();
    Q_INVOKABLE void close();

    // The details line: "<n> characters · <source> · <date>" (no count for pictures and files).
    static QString details(const ClipItem& item);
    static QString formatDate(const QDateTime& date);

Q_SIGNALS:
    // Save: the whole draft for the entry the editing started on; Paste; the pane's Back.
    void saveRequested(const QUuid& id, const QString& text);
    void pasteRequested();
    void closeRequested();
    void itemChanged();
    void stateChanged();

private:
    void resetState();

    std::optional<ClipItem> m_item;
    QString m_details;
    bool m_revealed = false;
    bool m_editing = false;
    QString m_draft;
};

} // namespace larkspan
