#pragma once

#include "snippets/Snippet.h"

#include <QList>
#include <QObject>
#include <QString>

namespace larkspan {

class EventLog;
class Vault;

// The user's snippets, kept in "snippets.json" in the application folder (sealed when a vault is
// given). Used on the main thread.
class SnippetStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY itemsChanged)

public:
    // Reads "snippets.json" in `directory`. A file that cannot be opened or read is moved aside
    // ("snippets.json.unreadable") and the store starts empty. `vault` may be null and must
    // outlive the store.
    // Files that cannot be read or written are recorded in `log` (none: not recorded).
    SnippetStore(const QString& directory, const Vault* vault, EventLog* log = nullptr, QObject* parent = nullptr);

    const QList<Snippet>& items() const { return m_items; }
    int count() const { return int(m_items.size()); }

    // Appends, in order, each snippet whose keyword is not empty and not used yet, with a fresh
    // id; saves once when any was added. Gives the number added.
    int importSnippets(const QList<Snippet>& snippets);

    // False when the last write failed.
    bool saveSucceeded() const { return m_saved; }

Q_SIGNALS:
    void itemsChanged();

private:
    void load();
    void save();
    QString path() const;

    QString m_directory;
    const Vault* m_vault;
    EventLog* m_log;
    QList<Snippet> m_items;
    bool m_saved = true;
    bool m_blocked = false; // the file on disk could not be set aside: never write over it
};

} // namespace larkspan
