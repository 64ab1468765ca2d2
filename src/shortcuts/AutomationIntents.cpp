/*
 * Carries out the requests other programs make of Larkspan and answers each with a value or a
 * sentence saying why not. A bus method name is turned into an intent through one static table,
 * which also says whether the lock applies. performNow() hands the call to the live instance,
 * whose perform() checks the lock, then the scope for snippets, and only then touches the
 * clipboard store. Clips pass through scoped() before a query sees them, so positions and searches
 * work on the narrowed list. The scope limits reading; adding, pausing, resuming and clearing do
 * not consult it.
 */
#include "shortcuts/AutomationIntents.h"

#include "base/TextUnits.h"
#include "capture/ClipboardMonitor.h"
#include "platform/IntentBus.h"
#include "platform/Pasteboard.h"
#include "privacy/LockManager.h"
#include "privacy/SensitiveDetector.h"
#include "settings/AppSettings.h"
#include "shortcuts/ClipboardQueries.h"
#include "snippets/ConcealedClipboard.h"
#include "snippets/SnippetStore.h"
#include "store/ClipboardStore.h"

namespace larkspan {

namespace {

using L = QLatin1String;

} // namespace

// One row per intent, searched by info() and intentFromMethod(). The last field decides what still
// works while the history is locked: the rows with false (add, pause, resume, clear) go ahead, the
// others are refused. A new intent needs a row here as well as a case in perform().
const QList<IntentInfo>& allIntents()
{
    static const QList<IntentInfo> list{
        {Intent::latestCopy, L("LatestCopy"), L("Get Latest Copy"), true},
        {Intent::search, L("Search"), L("Search Clipboard History"), true},
        {Intent::copyNth, L("CopyNth"), L("Copy History Item"), true},
        {Intent::collectionEntries, L("CollectionEntries"), L("Get Collection from Larkspan"), true},
        {Intent::addToClipboard, L("AddToClipboard"), L("Copy Text to Larkspan"), false},
        {Intent::pauseRecording, L("PauseRecording"), L("Pause Clipboard Recording"), false},
        {Intent::resumeRecording, L("ResumeRecording"), L("Resume Clipboard Recording"), false},
        {Intent::clearClipboard, L("ClearClipboard"), L("Clear Clipboard"), false},
        {Intent::copySnippet, L("CopySnippet"), L("Copy Snippet"), true},
        {Intent::snippetsFor, L("SnippetsFor"), L("Find Snippets"), true},
        {Intent::suggestedSnippets, L("SuggestedSnippets"), L("Find Snippets"), true},
        {Intent::snippetsMatching, L("FindSnippets"), L("Find Snippets"), true},
    };
    return list;
}

// An intent without a row gets the first one, latestCopy, which counts as reading the history and
// so is refused while locked. The reference stays valid because the table is static.
const IntentInfo& info(Intent intent)
{
    for (const IntentInfo& i : allIntents())
        if (i.intent == intent)
            return i;
    return allIntents().first();
}

// The match is exact and case-sensitive: "CopyNth" gives copyNth, "copynth" gives nothing. The
// enum name is no guide to the method name, since snippetsMatching answers to "FindSnippets".
std::optional<Intent> intentFromMethod(const QString& method)
{
    for (const IntentInfo& i : allIntents())
        if (method == i.method)
            return i.intent;
    return std::nullopt;
}

const QString AutomationIntents::kNotRunning = QStringLiteral("Larkspan isn't running. Open it and try again.");
const QString AutomationIntents::kNoLatest = QStringLiteral("There's no text in your Larkspan history yet.");
const QString AutomationIntents::kSnippetGone = QStringLiteral("That snippet isn't in Larkspan any more.");
const QString AutomationIntents::kTooLong = IntentBusLimits::textTooLong();
const QString AutomationIntents::kSnippetTooLong =
    QStringLiteral("That snippet would be longer than 500,000 characters once filled in.");
const QString AutomationIntents::kSnippetsNeedEverything =
    QStringLiteral("This app may read only part of your Larkspan history, so it can't use your snippets.");

// A QPointer turns null by itself when the object is destroyed, so the destructor has nothing to
// reset and current() never returns a dangling pointer.
QPointer<AutomationIntents> AutomationIntents::s_current;

AutomationIntents::AutomationIntents(Services services, QObject* parent)
    : QObject(parent), m_services(std::move(services))
{
    // The instance constructed last is the one performNow() uses.
    s_current = this;
}

AutomationIntents::~AutomationIntents() = default;

AutomationIntents* AutomationIntents::current()
{
    return s_current.data();
}

IntentOutcome AutomationIntents::performNow(const IntentCall& call, const APIScope& scope)
{
    AutomationIntents* running = current();
    if (!running)
        return IntentOutcome::failure(kNotRunning);
    return running->perform(call, scope);
}

QString AutomationIntents::lockedMessage(int lockAfterMinutes)
{
    // With 0 the password is asked for every time, so "unlock it, then try again" would not help;
    // the user is sent to the setting instead.
    if (lockAfterMinutes == 0)
        return QStringLiteral(
            "Larkspan asks for your password every time, so other apps and automations can't read your history. "
            "To use them, choose a longer time for “Ask again” in Larkspan's Settings › Privacy.");
    return QStringLiteral("Larkspan is locked. Open it and unlock it, then try again.");
}

QString AutomationIntents::nothingAtNumber(qint64 number)
{
    return QStringLiteral("There's no text item at number ") + QString::number(number) + QStringLiteral(".");
}

QString AutomationIntents::nothingInCollection(const QString& name)
{
    // The name comes from the caller and is joined with +, so a "%1" in it is shown as it stands.
    return QStringLiteral("There's nothing in a collection called ") + name + QStringLiteral(".");
}

QString AutomationIntents::withoutCursorMarkers(const QString& text)
{
    const QString marker = QStringLiteral("{cursor}");
    const qsizetype first = text.indexOf(marker);
    if (first < 0)
        return text;
    // For "a{cursor}b{cursor}c", first is 1: the left part is "a", the rest "b{cursor}c" becomes
    // "bc", and the result is "abc".
    QString rest = text.mid(first + marker.size());
    rest.remove(marker);
    return text.left(first) + rest;
}

std::optional<QString> AutomationIntents::lockRefusal(bool readsHistory) const
{
    // Reads the lock's state only: nothing locks and nobody is asked.
    if (readsHistory && m_services.lock.needsUnlock())
        return lockedMessage(m_services.lock.settings().lockAfterMinutes());
    return std::nullopt;
}

QList<ClipItem> AutomationIntents::scoped(const QList<ClipItem>& items, const APIScope& scope)
{
    QList<ClipItem> out;
    switch (scope.kind) {
    case APIScope::Kind::everything: return items;
    case APIScope::Kind::none: return out;
    case APIScope::Kind::pinned:
        for (const ClipItem& item : items)
            if (item.pinned)
                out.append(item);
        return out;
    // Names compare without regard to case, so a scope named "work" lets entries of "Work"
    // through. Entries in no collection are left out.
    case APIScope::Kind::collection:
        for (const ClipItem& item : items)
            if (item.collection() && item.collection()->compare(scope.name, Qt::CaseInsensitive) == 0)
                out.append(item);
        return out;
    }
    // Reached only by a kind outside the four cases, which lets nothing through.
    return out;
}

// Without a store the list is empty, so the lookups run on no snippets and copySnippet() ends in
// kSnippetGone.
QList<Snippet> AutomationIntents::snippets() const
{
    return m_services.snippets ? m_services.snippets->items() : QList<Snippet>();
}

IntentOutcome AutomationIntents::perform(const IntentCall& call, const APIScope& scope)
{
    // The lock is checked before the scope, so a locked history gives the lock's message even to a
    // caller whose scope would be refused next.
    const IntentInfo& about = info(call.intent);
    if (auto refusal = lockRefusal(about.readsHistory))
        return IntentOutcome::failure(*refusal);
    const bool isSnippetIntent = call.intent == Intent::copySnippet || call.intent == Intent::snippetsFor
                                 || call.intent == Intent::suggestedSnippets || call.intent == Intent::snippetsMatching;
    // scoped() can narrow clips but not snippets, so anything less than the whole history is
    // refused outright.
    if (isSnippetIntent && scope.kind != APIScope::Kind::everything)
        return IntentOutcome::failure(kSnippetsNeedEverything);

    ClipboardStore& store = m_services.store;
    switch (call.intent) {
    case Intent::latestCopy: {
        const auto text = ClipboardQueries::latest(scoped(store.items().toList(), scope));
        return text ? IntentOutcome::ok(*text) : IntentOutcome::failure(kNoLatest);
    }
    case Intent::search:
        return IntentOutcome::ok(
            ClipboardQueries::search(scoped(store.items().toList(), scope), call.text, call.number));
    case Intent::copyNth: {
        // With entries A, B, C of which A and C are pinned, a pinned scope passes on A, C, and the
        // number counts in that list.
        const auto item = ClipboardQueries::nth(scoped(store.items().toList(), scope), call.number);
        if (!item)
            return IntentOutcome::failure(nothingAtNumber(call.number));
        store.putText(item->text);
        return IntentOutcome::ok(item->text);
    }
    case Intent::collectionEntries: {
        // Both the scope and the requested name must match. A scope for "Work" asked for "Home"
        // finds nothing and gets the same answer as an empty collection.
        QStringList texts;
        for (const ClipItem& item : scoped(store.items().toList(), scope))
            if (item.collection() && item.collection()->compare(call.text, Qt::CaseInsensitive) == 0
                && ClipboardQueries::isUsableText(item))
                texts.append(item.text);
        if (texts.isEmpty())
            return IntentOutcome::failure(nothingInCollection(call.text));
        return IntentOutcome::ok(texts);
    }
    // size() counts UTF-16 code units, the limit counts characters. If the limit were 3, three
    // emoji of two units each would have size 6, but the boundary after 3 characters is also 6, so
    // the text passes.
    case Intent::addToClipboard:
        // No longer than a copy the history records (a character is at least one code unit).
        if (call.text.size() > ClipboardMonitor::kLongestCapturedText
            && TextUnits::graphemeBoundary(call.text, ClipboardMonitor::kLongestCapturedText) < call.text.size())
            return IntentOutcome::failure(kTooLong);
        // Nor more than the history keeps for all its text together.
        if (TextUnits::utf8Size(call.text) > ClipboardStore::kTextBudget)
            return IntentOutcome::failure(kTooLong);
        store.copyText(call.text);
        return IntentOutcome::ok();
    case Intent::pauseRecording:
    case Intent::resumeRecording:
        // Sets the state rather than toggling it, so pausing twice still leaves recording paused.
        // The status is refreshed afterwards so that it can show the new state.
        store.setIsPaused(call.intent == Intent::pauseRecording);
        if (m_services.refreshStatus)
            m_services.refreshStatus();
        return IntentOutcome::ok();
    case Intent::clearClipboard:
        // As the tray's Clear Clipboard: the program's own clear, so the capture neither records
        // it nor takes it for the copying program exiting (which would put the last copy back).
        // The history stays as it is.
        store.clearPasteboard();
        return IntentOutcome::ok();
    case Intent::copySnippet: return copySnippet(call);
    case Intent::snippetsFor: return IntentOutcome::ok(SnippetQuery::entitiesFor(snippets(), call.ids));
    case Intent::suggestedSnippets: return IntentOutcome::ok(SnippetQuery::suggestedEntities(snippets()));
    case Intent::snippetsMatching: return IntentOutcome::ok(SnippetQuery::entitiesMatching(snippets(), call.text));
    }
    // Every case above returns, so only a value outside the enum gets here.
    return IntentOutcome::failure(kNotRunning);
}

IntentOutcome AutomationIntents::copySnippet(const IntentCall& call)
{
    const QUuid id = call.ids.isEmpty() ? QUuid() : call.ids.first();
    // Held for the whole method because found points into this list.
    const QList<Snippet> list = snippets();
    const auto found = std::find_if(list.cbegin(), list.cend(), [&](const Snippet& s) { return s.id == id; });
    // An empty id list becomes a null id, which is refused even if a snippet had one.
    if (id.isNull() || found == list.cend())
        return IntentOutcome::failure(kSnippetGone);
    ClipboardStore& store = m_services.store;
    // A clipboard that keeps its content to itself (a password manager's copy) or holds what looks
    // like a secret is not handed to the caller: the snippet gets an empty clipboard instead, and
    // the text is written with the clipboard's markers all the same.
    const Pasteboard& board = store.pasteboard();
    // Read before anything is written, since writing replaces the content these markers belong to.
    const ConcealedClipboard::Markers markers = ConcealedClipboard::markers(board);
    std::optional<QString> clipboard = board.string();
    if (!markers.isEmpty() || (clipboard && SensitiveDetector::detect(*clipboard)))
        clipboard.reset();
    const QDateTime now = QDateTime::currentDateTime();
    const SnippetExpansion expanded =
        m_services.expand ? m_services.expand(*found, clipboard, now) : SnippetText::expand(*found, clipboard, now);
    // Refused before the first write, so the clipboard keeps what it had.
    if (expanded.tooLong)
        return IntentOutcome::failure(kSnippetTooLong);
    const QString text = expanded.cursorSplit().text;
    // Only the markers decide how the text is written. A clipboard that merely looked like a
    // secret was withheld above but has no markers to carry over, so it takes the plain path.
    if (markers.isEmpty()) {
        store.putText(text);
    } else {
        store.writeOwn([&](Pasteboard& pasteboard) {
            pasteboard.clear();
            pasteboard.writeItems({ConcealedClipboard::textItem(text, markers)});
        });
    }
    return IntentOutcome::ok(text);
}

} // namespace larkspan
