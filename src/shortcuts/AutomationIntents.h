#pragma once

#include "settings/APIGrant.h"
#include "shortcuts/SnippetQuery.h"
#include "snippets/SnippetPlaceholders.h"
#include "store/ClipItem.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>
#include <variant>

namespace larkspan {

class AppSettings;
class ClipboardStore;
class LockManager;
class SnippetStore;

// The actions other programs of the user may run on Larkspan: read the history, add to it, copy
// an entry or a snippet, pause or resume recording and clear the clipboard, plus the snippet
// lookups an automation needs to choose a snippet.
enum class Intent {
    latestCopy,
    search,
    copyNth,
    collectionEntries,
    addToClipboard,
    pauseRecording,
    resumeRecording,
    clearClipboard,
    copySnippet,
    snippetsFor,
    suggestedSnippets,
    snippetsMatching,
};

struct IntentInfo {
    Intent intent;
    QLatin1String method; // the method name on the bus
    QLatin1String title;  // shown to the user
    bool readsHistory;    // refused while the history is locked
};

const QList<IntentInfo>& allIntents();
const IntentInfo& info(Intent intent);
std::optional<Intent> intentFromMethod(const QString& method);

// One request: the intent and its parameters (only those it takes are read).
struct IntentCall {
    Intent intent = Intent::latestCopy;
    QString text;      // query, collection, text to add, snippet search text
    qint64 number = 0; // limit (search) or position (copy nth)
    QList<QUuid> ids;  // snippet identifiers (copy snippet: the first)
};

using IntentValue = std::variant<std::monostate, QString, QStringList, QList<SnippetEntity>>;

// What an intent gives back: a value, or the whole sentence that tells the user why not.
struct IntentOutcome {
    std::optional<QString> error;
    IntentValue value;

    static IntentOutcome ok(IntentValue value = {}) { return {std::nullopt, std::move(value)}; }
    static IntentOutcome failure(QString message) { return {std::move(message), {}}; }
    bool operator==(const IntentOutcome&) const = default;
};

// Runs the intents on the running application's services, on the main thread. Reading intents
// see only what `scope` allows (positions count within it; snippets need the whole history) and
// refuse while the history is locked; nothing changes before a refusal.
class AutomationIntents : public QObject {
    Q_OBJECT

public:
    // The snippet's text with its placeholders filled ("{cursor}" markers left in).
    using ExpandSnippet = std::function<SnippetExpansion(
        const Snippet& snippet, const std::optional<QString>& clipboard, const QDateTime& now)>;

    struct Services {
        ClipboardStore& store;
        LockManager& lock;
        AppSettings& settings;
        const SnippetStore* snippets = nullptr; // none: there are no snippets to offer
        ExpandSnippet expand;                   // none: SnippetText::expand
        std::function<void()> refreshStatus;    // the tray icon after a pause or resume
    };

    static const QString kNotRunning;
    static const QString kNoLatest;
    static const QString kSnippetGone;
    static const QString kTooLong;
    static const QString kSnippetsNeedEverything;
    static const QString kSnippetTooLong;

    explicit AutomationIntents(Services services, QObject* parent = nullptr);
    ~AutomationIntents() override;

    IntentOutcome perform(const IntentCall& call, const APIScope& scope);

    void setSnippets(const SnippetStore* snippets) { m_services.snippets = snippets; }
    void setExpand(ExpandSnippet expand) { m_services.expand = std::move(expand); }

    // The refusal of the lock for an intent that reads the history, or none.
    std::optional<QString> lockRefusal(bool readsHistory) const;
    static QString lockedMessage(int lockAfterMinutes);
    static QString nothingAtNumber(qint64 number);
    static QString nothingInCollection(const QString& name);
    // Everything before the first "{cursor}", then the rest without any "{cursor}".
    static QString withoutCursorMarkers(const QString& text);

    // The entries of the history a scope lets through, in history order, pictures, files and
    // secrets included (the queries drop those themselves).
    static QList<ClipItem> scoped(const QList<ClipItem>& items, const APIScope& scope);

private:
    IntentOutcome copySnippet(const IntentCall& call);
    QList<Snippet> snippets() const;

    Services m_services;
};

} // namespace larkspan
