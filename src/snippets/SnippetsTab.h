#pragma once

#include "base/Clock.h"
#include "snippets/Snippet.h"
#include "snippets/SnippetImport.h"

#include <QAbstractListModel>
#include <QObject>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace larkspan {

class AppSettings;
class SnippetEditor;
class SnippetStore;
struct ClipItem;

// The rows of the Snippets tab: the snippets that match the window's search text, grouped by
// folder (no folder first, then the names in plain text order), each group led by a header row
// ("No folder" only when there are other groups). Follows the store's list.
class SnippetListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
    Q_PROPERTY(int snippetCount READ snippetCount NOTIFY countChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        KeywordRole,
        TextRole,
        FolderRole,
        IsHeaderRole,    // a folder's header row
        HeaderTitleRole, // the folder name, or "No folder"
        IsCopiedRole,
        AccessibleLabelRole,
    };
    Q_ENUM(Role)

    explicit SnippetListModel(SnippetStore& store, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setQuery(const QString& query);
    void setCopiedID(const std::optional<QUuid>& id);
    // The snippet of a row (none for a header).
    std::optional<Snippet> snippetAt(int row) const;
    int snippetCount() const { return m_snippetCount; }

    // The snippets whose keyword or text contains `query` (case-insensitive), in the store's order.
    static QList<Snippet> filtered(const QList<Snippet>& snippets, const QString& query);
    // Folder groups of `snippets` in display order.
    struct Group {
        std::optional<QString> folder;
        QList<Snippet> snippets;
    };
    static QList<Group> groups(const QList<Snippet>& snippets);

Q_SIGNALS:
    void countChanged();

private:
    struct Row {
        bool header = false;
        QString title;
        Snippet snippet;
    };
    void rebuild();

    SnippetStore& m_store;
    QString m_query;
    std::optional<QUuid> m_copiedID;
    QList<Row> m_rows;
    int m_snippetCount = 0;
};

// The Snippets tab's state and actions, for the window that hosts it: the list, the editor, the
// import and its message, the status line. Views change nothing themselves; everything goes
// through here to the store. Main thread only.
class SnippetsTab : public QObject {
    Q_OBJECT
    Q_PROPERTY(larkspan::SnippetListModel* model READ model CONSTANT)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(larkspan::SnippetEditor* editor READ editor NOTIFY editorChanged)
    Q_PROPERTY(bool editing READ editing NOTIFY editorChanged)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY queryChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusChanged)
    Q_PROPERTY(QString importMessage READ importMessage NOTIFY statusChanged)
    // Why changes could not be saved; empty while saving works.
    Q_PROPERTY(QString saveProblem READ saveProblem NOTIFY saveProblemChanged)

public:
    // Reads the clipboard's text for "{clipboard}" without holding up the main thread.
    using ClipboardText = std::function<void(std::function<void(std::optional<QString>)> done)>;
    // The window's selection callback: true when the core took the entry over to paste it.
    using Select = std::function<bool(const ClipItem& entry)>;

    static constexpr int copiedMs = 1200;

    SnippetsTab(SnippetStore& store, AppSettings& settings, ClipboardText clipboardText, Select onSelect,
                Clock& clock = Clock::system(), QObject* parent = nullptr);
    ~SnippetsTab() override;

    SnippetListModel* model() const { return m_model.get(); }
    QString query() const { return m_query; }
    void setQuery(const QString& query);
    SnippetEditor* editor() const { return m_editor.get(); }
    bool editing() const { return m_editor != nullptr; }
    QString emptyTitle() const;
    QString statusText() const;
    QString importMessage() const { return m_importMessage; }
    QString saveProblem() const;

    // The tab comes on screen: the list, no copied label, no import message, no editor.
    Q_INVOKABLE void reset();
    Q_INVOKABLE void choose(int row);
    Q_INVOKABLE void edit(int row);
    Q_INVOKABLE void remove(int row);
    Q_INVOKABLE void newSnippet();
    // Imports the file the user picked (a local file URL): read and parsed off the main thread;
    // the message follows when it is done.
    Q_INVOKABLE void importFile(const QUrl& file);
    // A prepared snippet from elsewhere in the window opens in the editor.
    void openDraft(const Snippet& draft);

Q_SIGNALS:
    void queryChanged();
    void editorChanged();
    void statusChanged();
    void saveProblemChanged();

private:
    void openEditor(const Snippet& snippet);
    void closeEditor();
    void setImportMessage(const QString& message);
    void importNext();
    void imported(const SnippetImport::FileResult& result);

    SnippetStore& m_store;
    AppSettings& m_settings;
    ClipboardText m_clipboardText;
    Select m_onSelect;
    Clock& m_clock;
    std::unique_ptr<SnippetListModel> m_model;
    std::unique_ptr<SnippetEditor> m_editor;
    QString m_query;
    QString m_importMessage;
    QStringList m_importQueue; // files picked and not yet imported; the first is being read
    std::optional<QUuid> m_copiedID;
    TimerHandle m_copiedTimer;
};

} // namespace larkspan
