#pragma once

#include "snippets/Snippet.h"

#include <QObject>
#include <QString>

#include <functional>

namespace larkspan {

// The form in which one snippet is created or changed: an editable copy that keeps the id it was
// opened with, checked on every change; Save hands the copy over unchanged. Main thread only.
class SnippetEditor : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString keyword READ keyword WRITE setKeyword NOTIFY changed)
    // The folder as typed; a text of only spaces and tabs means no folder.
    Q_PROPERTY(QString folderText READ folderText WRITE setFolderText NOTIFY changed)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
    // The first rule the copy breaks, as a sentence; empty when it may be saved.
    Q_PROPERTY(QString problem READ problem NOTIFY changed)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)

public:
    // `isTaken` says whether another snippet already uses a keyword.
    SnippetEditor(const Snippet& snippet, std::function<bool(const QString&)> isTaken, QObject* parent = nullptr);

    const Snippet& snippet() const { return m_snippet; }
    QString keyword() const { return m_snippet.keyword; }
    QString folderText() const { return m_folderText; }
    QString text() const { return m_snippet.text; }
    QString problem() const;
    bool canSave() const { return problem().isEmpty(); }

    void setKeyword(const QString& keyword);
    void setFolderText(const QString& folder);
    void setText(const QString& text);

    Q_INVOKABLE void save();
    Q_INVOKABLE void cancel();

Q_SIGNALS:
    void changed();
    void saved(const larkspan::Snippet& snippet);
    void cancelled();

private:
    Snippet m_snippet;
    QString m_folderText;
    std::function<bool(const QString&)> m_isTaken;
};

} // namespace larkspan
