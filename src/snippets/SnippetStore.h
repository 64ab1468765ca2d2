#pragma once

#include "snippets/Snippet.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

namespace larkspan {

class EventLog;
class Vault;

// The user's snippets, kept in "snippets.json" in the folder the store is made over (sealed when a
// vault is given, plain JSON without one). Every change is written at once, synchronously. Used on
// the main thread.
class SnippetStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY itemsChanged)
    // Why the last change could not be written (empty after a good save); the list in memory keeps
    // the change either way.
    Q_PROPERTY(QString saveProblem READ saveProblem NOTIFY saveProblemChanged)

public:
    // Reads "snippets.json" in `directory` (prepared 0700). A missing file gives the two starter
    // snippets, written at once. A file that cannot be opened or decoded is moved aside
    // ("snippets.json.unreadable", or a time-stamped name when that one is taken) and the starter
    // snippets take its place; one that cannot be moved aside, or read at all, is never written
    // over (changes then stay in memory, and saveProblem() says so). A plain file is rewritten
    // sealed when a vault is given. `vault` may be null and must outlive the store; problems are
    // recorded in `log` (none: not recorded).
    SnippetStore(const QString& directory, const Vault* vault, EventLog* log = nullptr, QObject* parent = nullptr);

    const QList<Snippet>& items() const { return m_items; }
    int count() const { return int(m_items.size()); }
    // The folder plus "snippets.json".
    QString fileURL() const;
    const Vault* vault() const { return m_vault; }
    // Where problems with snippets are recorded (the event log; none in some tests).
    EventLog* log() const { return m_log; }

    // Replaces the snippet with the same id in its place, or appends it; saves.
    void upsert(const Snippet& snippet);
    // Removes every snippet with this id, keeping the order of the rest; saves (also when none was
    // removed).
    void remove(const QUuid& id);
    // True when a snippet other than `excluding` has exactly this keyword (no trimming, no case
    // folding).
    bool isKeywordTaken(const QString& keyword, const QUuid& excluding = QUuid()) const;
    // Appends, in order, each snippet whose keyword is not empty and not used by any snippet yet
    // (earlier ones of the same batch included), with a fresh id; saves once when any was added.
    // Gives the number added.
    int importSnippets(const QList<Snippet>& snippets);

    bool saveSucceeded() const { return m_saveProblem.isEmpty(); }
    QString saveProblem() const { return m_saveProblem; }

    // The two snippets a first start begins with: ";date" and ";shrug".
    static QList<Snippet> starterSnippets();

Q_SIGNALS:
    void itemsChanged();
    void saveProblemChanged();

private:
    enum class Block {
        None,
        SealedWithoutKey, // the file is sealed and no key is at hand
        Unreadable,       // the file is there but could not be read
        NotMovedAside,    // the damaged file could not be moved out of the way
    };

    void load();
    void setAside();
    void save();
    void setSaveProblem(const QString& problem);

    QString m_directory;
    const Vault* m_vault;
    EventLog* m_log;
    QList<Snippet> m_items;
    QString m_saveProblem;
    Block m_block = Block::None;
};

} // namespace larkspan
