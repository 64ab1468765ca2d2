/*
 * Serves requests from other programs that want to read the clipboard history or suggest additions
 * to it. handle() checks the sharing switch, the token's grant and the calling program, then
 * answer() picks the method; what a read may return is chosen by a selector, a function of the
 * grant's scope that can be run again later. When a grant asks every time, release() and
 * confirmRead() put a question to the user first. Registration and reads share one question slot,
 * guarded by m_isAsking, so a second question is refused as busy. After a wait for the user or for
 * a search, recheck() fetches the grant as it now stands before entries go out.
 */
#include "connector/LocalAPIHandler.h"

#include "api/UnixSocket.h"

#include "base/ContinueOn.h"
#include "connector/ClientApprovalPrompt.h"
#include "connector/LocalAPILog.h"
#include "connector/ProposalQueue.h"
#include "privacy/LockManager.h"
#include "search/HybridSearch.h"
#include "search/SmartSearch.h"
#include "settings/AppSettings.h"
#include "store/ClipboardStore.h"
#include "base/Clock.h"
#include "base/Once.h"
#include "base/TextUnits.h"

#include <QCollator>
#include <QFileInfo>
#include <QFuture>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QStringMatcher>
#include <QtConcurrentRun>

#include <algorithm>
#include <memory>

namespace larkspan {

namespace {

// Shared by handle() and recheck(), so a tool reads the same words whether its grant was missing
// at the start or went away during a wait.
const QString kNotApproved = QStringLiteral("This tool isn't approved yet, or its approval ran out.");

QString code(const char* text)
{
    return QString::fromLatin1(text);
}

// No params, no such key and a value that isn't a string all come back as nullopt, so callers
// treat a wrong type like a missing parameter. An empty string is returned as it is; refusing it
// is up to the caller.
std::optional<QString> stringParam(const APIRequest& request, const QString& key)
{
    if (!request.params)
        return std::nullopt;
    auto it = request.params->find(key);
    if (it == request.params->end() || !it->second.stringPtr())
        return std::nullopt;
    return *it->second.stringPtr();
}

// Does no range check of its own: `get` compares the number with the row count, and the other
// callers go through clampedParam().
std::optional<qint64> intParam(const APIRequest& request, const QString& key)
{
    if (!request.params)
        return std::nullopt;
    auto it = request.params->find(key);
    if (it == request.params->end())
        return std::nullopt;
    return it->second.toInt();
}

// A number out of range is pulled to the nearest bound, not refused. The clamp is done in 64 bits
// before narrowing: with bounds 1 and 50, 4294967297 becomes 50, where narrowing to int first
// would have wrapped it to 1.
int clampedParam(const APIRequest& request, const QString& key, int fallback, int low, int high)
{
    const qint64 value = intParam(request, key).value_or(fallback);
    return int(std::clamp<qint64>(value, low, high));
}

// Related words of a search: at most 5 per word of the query, nearer than 1.0.
constexpr int relatedPerWord = 5;
constexpr double relatedDistance = 1.0;

// Blanks and tabs only: line breaks count as content here.
bool onlyBlanks(const QString& text)
{
    // An empty text passes this test too, since all_of is true for an empty range; search requests
    // rely on that to refuse an empty query.
    return std::all_of(text.cbegin(), text.cend(),
                       [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); });
}

// Counts user-visible characters rather than UTF-16 units, so an emoji built from several units is
// kept whole or dropped whole.
QString cut(const QString& text, qsizetype characters)
{
    return TextUnits::graphemePrefix(text, characters);
}

} // namespace

// The two callbacks are the way questions reach the user; approvalDialog() and readDialog() make
// ones that use a Prompter. The retriever is shared because a search's worker keeps its own
// reference while it runs.
LocalAPIHandler::LocalAPIHandler(ClipboardStore& store, AppSettings& settings, LockManager& lock, LocalAPILog& log,
                                 ProposalQueue& proposals, std::shared_ptr<const Retriever> retriever, Clock& clock,
                                 AskApproval askApproval, AskEachRead askEachRead, QObject* parent)
    : QObject(parent), m_store(store), m_settings(settings), m_lock(lock), m_log(log), m_proposals(proposals),
      m_retriever(std::move(retriever)), m_clock(clock), m_askApproval(std::move(askApproval)),
      m_askEachRead(std::move(askEachRead))
{ }

// The returned callback holds the prompter by reference, so the Prompter has to live as long as
// the handler that was given it.
LocalAPIHandler::AskApproval LocalAPIHandler::approvalDialog(Prompter& prompter)
{
    return [&prompter](const QString& name, const std::optional<QString>& program, const QStringList& collections,
                       std::function<void(std::optional<APIApproval>)> done) {
        return ClientApprovalPrompt::ask(prompter, name, program, collections, std::move(done));
    };
}

// The same lifetime rule as for approvalDialog() applies to the prompter here.
LocalAPIHandler::AskEachRead LocalAPIHandler::readDialog(Prompter& prompter)
{
    return [&prompter](const QString& tool, const QString& what, int count, std::function<void(bool)> done) {
        return ClientApprovalPrompt::askRead(prompter, tool, what, count, std::move(done));
    };
}

// Made for display and the log; grants are compared by the full origin. "/usr/bin/foo" gives "foo"
// and "org.example.Tool.desktop" gives "org.example.Tool". A path ending in a slash has no file
// name, so it is shown whole, and a file called just ".desktop" keeps its name because the suffix
// is cut only when something is left.
QString LocalAPIHandler::programName(const QString& origin)
{
    QString name = QFileInfo(origin).fileName();
    if (name.isEmpty())
        name = origin;
    const QLatin1String desktop(".desktop");
    if (name.endsWith(desktop) && name.size() > desktop.size())
        name.chop(desktop.size());
    return name;
}

// The flag is both the guard against a second question and a property others can watch, so the
// signal goes out on a real change and not on a repeated value.
void LocalAPIHandler::setAsking(bool asking)
{
    if (m_isAsking == asking)
        return;
    m_isAsking = asking;
    Q_EMIT isAskingChanged();
}

// --- Requests -------------------------------------------------------------------------------------

LocalAPIHandler::Ticket LocalAPIHandler::handle(const APIRequest& request, const std::optional<QString>& program,
                                                const std::optional<QString>& origin, Reply reply)
{
    // The caller gets this number back and passes it to abandon() when it stops waiting for the
    // reply.
    const Ticket ticket = ++m_lastTicket;
    m_current = ticket;
    reply = once(std::move(reply));
    const qint64 id = request.id;
    if (!m_settings.apiEnabled()) {
        reply(APIResponse::failure(
            id, code("disabled"),
            QStringLiteral("Turn on \"Share history with other apps\" in Larkspan's Settings first.")));
        return ticket;
    }
    // Registration comes before the token lookup because a tool that registers has no token yet.
    // It comes after the sharing switch, so nobody is asked while sharing is off.
    if (request.method == QLatin1String("register")) {
        registerTool(request, program, origin, std::move(reply));
        return ticket;
    }

    const QDateTime now = m_clock.now();
    // This is a copy of the stored list. Changes made to a grant further down, such as its origin
    // and use time, don't reach the settings until bindGrantOrigin() or flushGrantUse() writes
    // them.
    QList<APIGrant> grants = m_settings.apiGrants();
    // Written only when a grant ran out: a request that changes nothing writes no settings.
    if (grants.removeIf([&](const APIGrant& g) { return g.isExpired(now); }) > 0)
        m_settings.setApiGrants(grants);

    // Expired grants were removed just above, so an expired token, an unknown one and a missing
    // one all end in the same reply.
    const std::optional<qsizetype> found = request.token ? APIGrant::indexFor(grants, *request.token) : std::nullopt;
    if (!found) {
        // The name and the method come from a caller that hasn't been matched to a grant, so both
        // are shortened before they enter the log: an overlong method name leaves 40 characters
        // there.
        m_log.record(request.client ? cut(*request.client, 60) : QStringLiteral("Unknown tool"),
                     cut(request.method, 40), QStringLiteral("not approved"), now);
        reply(APIResponse::failure(id, code("needs_registration"), kNotApproved));
        return ticket;
    }
    APIGrant& grant = grants[*found];

    // A grant belongs to the program it was approved for; a request whose program cannot be told is
    // never accepted.
    if (!origin || (grant.origin && *grant.origin != *origin)) {
        const QString caller = origin ? programName(*origin) : QStringLiteral("an unknown program");
        m_log.record(grant.name, request.method, QStringLiteral("refused: key used from ") + caller, now);
        reply(APIResponse::failure(
            id, code("needs_registration"),
            QStringLiteral("This approval was given to another app, so Larkspan has to ask you again.")));
        return ticket;
    }
    // A grant from before origins were kept takes this caller's now; written once the request is
    // answered (a settings write syncs the file, and the caller need not wait for that).
    const bool bindOrigin = !grant.origin;
    if (bindOrigin)
        grant.origin = origin;
    // The use time is kept here and written with others later: a request costs no settings write.
    grant.lastUsed = now;
    noteGrantUse(grant.id, now);

    // A copy, because the reply may come long after this function and its list are gone, and the
    // stored grants may change in between.
    const APIGrant accepted = grant;
    const QString method = request.method;
    QPointer<LocalAPIHandler> self(this);
    // Wraps the reply so that the outcome is logged just before it is sent. A failed response is
    // logged by its code, for example "denied" or "locked". If the handler has been destroyed by
    // then, the reply still goes out, without a log entry.
    answer(request, accepted, [self, accepted, method, reply](APIResponse response) {
        if (self) {
            // The tool is named by the grant the request was accepted with, as it stands now.
            QString tool = accepted.name;
            for (const APIGrant& g : self->m_settings.apiGrants())
                if (g.id == accepted.id)
                    tool = g.name;
            QString outcome;
            if (response.ok)
                outcome = method == QLatin1String("propose") ? QStringLiteral("suggested, waiting for you")
                                                             : QStringLiteral("answered");
            else
                outcome = response.code.value_or(QStringLiteral("bad_request"));
            self->m_log.record(tool, method, outcome, self->m_clock.now());
        }
        reply(std::move(response));
    });
    // The copy was taken after the caller's origin had been filled in, so the optional holds a
    // value here.
    if (bindOrigin)
        bindGrantOrigin(accepted.id, *accepted.origin);
    return ticket;
}

void LocalAPIHandler::bindGrantOrigin(const QUuid& grant, const QString& origin)
{
    // The grants as they stand now: the request may have changed them.
    QList<APIGrant> grants = m_settings.apiGrants();
    // The origin is tested again so that the first binding stands: a grant bound in the meantime
    // keeps its origin, and one that was removed causes no write.
    for (APIGrant& g : grants) {
        if (g.id == grant && !g.origin) {
            g.origin = origin;
            m_settings.setApiGrants(grants);
            return;
        }
    }
}

// A later use of the same grant overwrites the earlier time. The timer isn't restarted while it
// runs, so a steady stream of requests can't put the write off: ten requests within one delay cost
// at most one settings write, counted from the first of them.
void LocalAPIHandler::noteGrantUse(const QUuid& grant, const QDateTime& when)
{
    m_grantUse.insert(grant, when);
    if (m_grantUseTimer.isActive())
        return;
    QPointer<LocalAPIHandler> self(this);
    m_grantUseTimer = m_clock.singleShot(std::chrono::milliseconds(kGrantUseDelayMs), this, [self] {
        if (self)
            self->flushGrantUse();
    });
}

void LocalAPIHandler::flushGrantUse()
{
    // closeQuestions() calls this directly, ahead of the timer, so a timer still pending is
    // dropped first.
    m_grantUseTimer.cancel();
    if (m_grantUse.isEmpty())
        return;
    // The map is emptied before the settings are written, so a use noted from then on starts a new
    // batch instead of being cleared along with this one.
    const QHash<QUuid, QDateTime> used = std::exchange(m_grantUse, {});
    QList<APIGrant> grants = m_settings.apiGrants();
    bool changed = false;
    // Grants removed or replaced meanwhile are passed over.
    for (APIGrant& g : grants) {
        const auto it = used.constFind(g.id);
        if (it != used.cend() && g.lastUsed != *it) {
            g.lastUsed = *it;
            changed = true;
        }
    }
    if (changed)
        m_settings.setApiGrants(grants);
}

// --- Questions ------------------------------------------------------------------------------------

void LocalAPIHandler::openQuestion(const std::function<Close()>& ask, const std::shared_ptr<bool>& answered)
{
    // Expects the caller to have set m_isAsking, since storing a new question replaces the one in
    // m_question. ask() may call the answer before it returns. In that case `answered` is already
    // true and nothing is stored; otherwise an answered question would stay behind with no later
    // answer to clear it.
    const quint64 serial = ++m_questionSerial;
    Question question;
    question.serial = serial;
    question.ticket = m_current;
    Close close = ask();
    if (*answered)
        return; // answered at once
    question.close = std::move(close);
    QPointer<LocalAPIHandler> self(this);
    // Nobody waits longer than this for an answer: the question goes with the wait.
    question.timeout =
        m_clock.singleShot(std::chrono::milliseconds(qint64(kQuestionSeconds * 1000)), this, [self, serial] {
            // The serial keeps an old timer from closing a newer question: if the timer of
            // question 7 fires while question 8 is open, nothing happens. The close function is
            // moved out before the call because closing can lead to questionAnswered(), which
            // destroys m_question and would take the running function with it. The prompt then
            // answers "no", as it does for Escape.
            if (self && self->m_question && self->m_question->serial == serial)
                if (Close c = std::exchange(self->m_question->close, nullptr))
                    c();
        });
    m_question = std::move(question);
}

// Called from the answer callbacks. When the answer came while ask() was still running, no
// question has been stored yet and there is nothing to drop. Otherwise the timeout goes together
// with the question.
void LocalAPIHandler::questionAnswered(quint64 serial)
{
    Q_UNUSED(serial);
    if (!m_question)
        return;
    m_question->timeout.cancel();
    m_question.reset();
}

// Does nothing if the ticket's request opened no question or its question has been answered.
// Otherwise the prompt is closed and answers "no", so the usual callback does the clean-up and
// clears m_isAsking.
void LocalAPIHandler::abandon(Ticket ticket)
{
    if (!m_question || m_question->ticket != ticket)
        return;
    if (Close c = std::exchange(m_question->close, nullptr))
        c();
}

// Static, so the answer callbacks can still use it when the handler they were made for no longer
// exists.
const QString LocalAPIHandler::kQuitSentence =
    QStringLiteral("Larkspan quit before you answered. Open it and try again.");

void LocalAPIHandler::closeQuestions()
{
    // Set before the question is closed, because closing may run the callback right away and the
    // callback reads this flag to tell quitting apart from a refusal by the user.
    m_quitting = true;
    if (m_question)
        if (Close c = std::exchange(m_question->close, nullptr))
            c();
    // Use times still waiting for the delay would be lost if the program ended before the timer
    // fired.
    flushGrantUse();
}

void LocalAPIHandler::registerTool(const APIRequest& request, const std::optional<QString>& program,
                                   const std::optional<QString>& origin, Reply reply)
{
    const qint64 id = request.id;
    // The "name" parameter comes first, then the client name in the request, then "A tool". The
    // fallbacks apply to missing values only: a name made of blanks is trimmed to nothing and
    // refused, even if a client name was sent. Trimming before cutting keeps leading blanks from
    // using up the 60 characters.
    QString name =
        stringParam(request, QStringLiteral("name")).value_or(request.client.value_or(QStringLiteral("A tool")));
    name = cut(name.trimmed(), 60);
    if (name.isEmpty()) {
        reply(APIResponse::failure(id, code("bad_request"), QStringLiteral("A name is needed.")));
        return;
    }
    // There is room for one open question and no queue, so the second tool is told to come back
    // later instead of replacing the first tool's question.
    if (m_isAsking) {
        reply(APIResponse::failure(id, code("busy"),
                                   QStringLiteral("Larkspan is already waiting for an answer about another tool.")));
        return;
    }
    if (!origin) {
        // Without a calling program the grant could not be held to anyone: nobody is asked.
        m_log.record(name, QStringLiteral("register"), QStringLiteral("refused: the calling program is unknown"),
                     m_clock.now());
        reply(APIResponse::failure(id, code("denied"),
                                   QStringLiteral("Larkspan can't tell which program is asking, so it can't approve ")
                                       + name + QStringLiteral(".")));
        return;
    }
    // Set before the prompt opens, so a request that arrives while it is on screen is turned away.
    // The callback below clears it, also when the answer comes at once.
    setAsking(true);
    // A program run from memory or from a deleted file has no path worth showing: its process is
    // named instead (the server passes that process's name as the program).
    const QString shown = UnixSocket::isFilelessPath(*origin)
                              ? QStringLiteral("the process “") + program.value_or(QStringLiteral("?"))
                                    + QStringLiteral("”, whose program is not a file on disk")
                              : programName(*origin) + QStringLiteral(" (") + *origin + QStringLiteral(")");
    const QDateTime asked = m_clock.now();
    QPointer<LocalAPIHandler> self(this);
    // Shared between the callback and openQuestion(), and kept alive by the callback after this
    // function has returned.
    auto answered = std::make_shared<bool>(false);
    auto done = [self, id, name, origin, asked, reply, answered](std::optional<APIApproval> approval) {
        *answered = true;
        if (!self) {
            // The handler went with the program.
            reply(APIResponse::failure(id, code("timeout"), kQuitSentence));
            return;
        }
        LocalAPIHandler& h = *self;
        // The question is cleared before any of the replies below, so a tool that tries again as
        // soon as it hears back isn't told that Larkspan is busy.
        h.setAsking(false);
        h.questionAnswered(0);
        const QDateTime now = h.m_clock.now();
        // A question closed by quitting is reported as a timeout, so the tool doesn't take it for
        // a refusal by the user.
        if (!approval && h.m_quitting) {
            h.m_log.record(name, QStringLiteral("register"), QStringLiteral("not answered: Larkspan quit"), now);
            reply(APIResponse::failure(id, code("timeout"), kQuitSentence));
            return;
        }
        if (!approval) {
            h.m_log.record(name, QStringLiteral("register"), QStringLiteral("denied"), now);
            reply(APIResponse::failure(id, code("denied"),
                                       QStringLiteral("You chose not to allow ") + name + QStringLiteral(".")));
            return;
        }
        // A wait of exactly the limit already counts as too late. The token is handed over in this
        // one reply, so a grant made for a tool that has stopped listening would stand in the
        // settings with nobody holding its key.
        if (asked.msecsTo(now) >= qint64(kLateApprovalSeconds * 1000)) {
            h.m_log.record(name, QStringLiteral("register"),
                           QStringLiteral("approved too late: the tool had stopped waiting"), now);
            reply(APIResponse::failure(id, code("timeout"),
                                       QStringLiteral("The approval came after ") + name
                                           + QStringLiteral(" had stopped waiting. Try again.")));
            return;
        }
        // Sharing may have been switched off while the question was open.
        if (!h.m_settings.apiEnabled()) {
            reply(APIResponse::failure(
                id, code("disabled"),
                QStringLiteral("Turn on \"Share history with other apps\" in Larkspan's Settings first.")));
            return;
        }
        const std::optional<QString> token = APIGrant::makeToken();
        if (!token) {
            h.m_log.record(name, QStringLiteral("register"), QStringLiteral("no key could be made"), now);
            reply(APIResponse::failure(id, code("busy"),
                                       QStringLiteral("Larkspan couldn't make a key for ") + name
                                           + QStringLiteral(". Try again.")));
            return;
        }
        // The old grants go only after the new key exists, so a failure to make one leaves an
        // earlier approval working. Registering again under the same name replaces what was there;
        // the comparison is exact, so "Tool" and "tool" are kept side by side.
        QList<APIGrant> grants = h.m_settings.apiGrants();
        grants.removeIf([&](const APIGrant& g) { return g.name == name; });
        h.m_settings.setApiGrants(grants);
        APIGrant grant;
        grant.id = QUuid::createUuid();
        grant.name = name;
        // The settings keep only the hash. The token itself leaves in the reply and can't be read
        // back later, so a tool that loses it has to register again.
        grant.tokenHash = APIGrant::hash(*token);
        grant.createdAt = now;
        // The lifetime is in seconds and is converted to milliseconds. Thirty days are 2592000 s,
        // or 2592000000 ms, which is more than a 32-bit int can hold, hence the 64-bit cast.
        grant.expiresAt = now.addMSecs(qint64(approval->lifetime * 1000));
        grant.scope = approval->scope;
        grant.askEachTime = approval->askEachTime;
        // Bound from the start, so handle() has no origin to fill in for grants made here.
        grant.origin = origin;
        grants.append(grant);
        h.m_settings.setApiGrants(grants);
        h.m_log.record(name, QStringLiteral("register"), QStringLiteral("approved"), now);
        reply(APIResponse::success(id, JSONValue(JSONValue::Object{{QStringLiteral("token"), JSONValue(*token)}})));
    };
    const QStringList collections = m_store.collections();
    auto answer = once(std::move(done));
    // The lambda borrows this function's locals by reference. That works because openQuestion()
    // calls it before returning and doesn't keep it.
    openQuestion([&] { return m_askApproval(name, shown, collections, answer); }, answered);
}

// --- Methods --------------------------------------------------------------------------------------

bool LocalAPIHandler::inScope(const ClipItem& item, const APIScope& scope)
{
    // Tested ahead of the scope, so an entry that may not be shared stays out even when it is
    // pinned or in the approved collection. This function is also called on search threads, so it
    // has to work from its arguments alone and not touch the handler's state.
    if (!ClipboardStore::isShareable(item))
        return false;
    switch (scope.kind) {
    case APIScope::Kind::everything: return true;
    case APIScope::Kind::pinned: return item.pinned;
    case APIScope::Kind::collection:
        // An entry without a collection doesn't match. Case is ignored, so a grant for "Work" also
        // covers entries filed under "work".
        return item.collection() && item.collection()->compare(scope.name, Qt::CaseInsensitive) == 0;
    case APIScope::Kind::none: return false;
    }
    return false;
}

QList<LocalAPIHandler::Hit> LocalAPIHandler::eligible(const APIScope& scope, qsizetype limit,
                                                      const std::function<bool(const ClipItem&)>& keep) const
{
    // A negative limit means no limit, and 0 gives an empty list. Entries come in list order, not
    // by date.
    QList<Hit> hits;
    if (scope.kind == APIScope::Kind::none || limit == 0)
        return hits;
    const HistorySequence& items = m_store.items();
    // A pinned scope ends with the pinned entries, which lead an arranged list.
    const bool pinnedOnly = scope.kind == APIScope::Kind::pinned && m_store.isArranged();
    int position = 0;
    for (const ClipItem& item : items) {
        // Counted before the filters, so a hit carries its row in the whole history, which is the
        // number `get` takes. If row 2 of four may not be read, the hits are numbered 1, 3 and 4.
        ++position;
        if (pinnedOnly && !item.pinned)
            break;
        if (!inScope(item, scope) || (keep && !keep(item)))
            continue;
        hits.append(Hit{position, item});
        if (limit > 0 && hits.size() >= limit)
            break;
    }
    return hits;
}

// The result is ordered newest first, while each hit keeps its row in the history, so the row
// numbers in it may go up and down.
QList<LocalAPIHandler::Hit> LocalAPIHandler::newest(const APIScope& scope, int count) const
{
    QList<Hit> out;
    if (scope.kind == APIScope::Kind::none || count <= 0)
        return out;
    const HistorySequence& items = m_store.items();
    auto later = [](const Hit& a, const Hit& b) { return a.item.date > b.item.date; };
    if (!m_store.isArranged()) {
        // A list out of order (as loaded): one pass keeping the newest `count`, ties in list order.
        int position = 0;
        for (const ClipItem& item : items) {
            ++position;
            if (!inScope(item, scope))
                continue;
            // Once the list is full, an entry as old as the last one kept is passed over too, so
            // among equal dates the one earlier in the history stays.
            if (out.size() == count && !(item.date > out.last().item.date))
                continue;
            const Hit hit{position, item};
            // upper_bound places an entry behind those of the same date. With a count of 2 and
            // dates 10:00, 12:00, 11:00, the list goes from 10:00 to 12:00, 10:00; then 11:00 is
            // put between them and 10:00 falls off the end.
            out.insert(std::upper_bound(out.begin(), out.end(), hit, later) - out.begin(), hit);
            if (out.size() > count)
                out.removeLast();
        }
        return out;
    }
    // An arranged list: the pinned entries lead in their own order, the rest follow newest
    // first. The newest `count` of the pinned ones are merged with the first `count` of the rest.
    QList<Hit> pinned;
    // The iterator and the row number carry on into the second loop, which starts at the first
    // entry that isn't pinned.
    auto it = items.begin();
    int position = 0;
    for (; it != items.end() && it->pinned; ++it) {
        ++position;
        if (!inScope(*it, scope))
            continue;
        // Pinned entries don't stand in date order, so the whole run is looked through and the
        // newest are kept by the same insertion as above.
        if (pinned.size() == count && !(it->date > pinned.last().item.date))
            continue;
        const Hit hit{position, *it};
        pinned.insert(std::upper_bound(pinned.begin(), pinned.end(), hit, later) - pinned.begin(), hit);
        if (pinned.size() > count)
            pinned.removeLast();
    }
    QList<Hit> rest;
    if (scope.kind != APIScope::Kind::pinned) {
        // Stopping at `count` is enough because this part is already newest first: anything
        // further down is no newer than what was taken. The rest of a long history isn't visited
        // unless few entries are in scope.
        for (; it != items.end() && rest.size() < count; ++it) {
            ++position;
            if (inScope(*it, scope))
                rest.append(Hit{position, *it});
        }
    }
    // Equal dates: the pinned entry stands earlier in the history, so it comes first.
    std::merge(pinned.cbegin(), pinned.cend(), rest.cbegin(), rest.cend(), std::back_inserter(out), later);
    // With a count of 3, pinned hours 14 and 9 and others 15, 13 and 12 merge to 15, 14, 13, 12,
    // 9, and the cut leaves 15, 14, 13.
    if (out.size() > count)
        out.resize(count);
    return out;
}

// Uses the store's own counters instead of going through the history, so a status request stays
// cheap. They have to follow the same rules as inScope(), or the number reported would differ from
// what can be read.
int LocalAPIHandler::readableCount(const APIScope& scope) const
{
    switch (scope.kind) {
    case APIScope::Kind::everything: return m_store.shareableCount();
    case APIScope::Kind::pinned: return m_store.shareablePinnedCount();
    case APIScope::Kind::collection: return m_store.shareableIn(scope.name);
    case APIScope::Kind::none: return 0;
    }
    return 0;
}

// Gives either a refusal ready to send or the grant as stored now, which may have a narrower scope
// than the one the request began with. Callers go on with the returned grant, not with the one
// they passed in.
LocalAPIHandler::Checked LocalAPIHandler::recheck(qint64 id, const APIGrant& grant) const
{
    if (!m_settings.apiEnabled())
        return APIResponse::failure(
            id, code("disabled"),
            QStringLiteral("Turn on \"Share history with other apps\" in Larkspan's Settings first."));
    const QDateTime now = m_clock.now();
    for (const APIGrant& g : m_settings.apiGrants()) {
        // Both the id and the key's hash have to match, so a grant whose key was replaced during
        // the wait no longer counts.
        if (g.id != grant.id || g.tokenHash != grant.tokenHash)
            continue;
        if (g.isExpired(now))
            break;
        // Looked at after the grant, so a tool whose approval is gone is told to register again,
        // even while Larkspan is locked.
        if (m_lock.needsUnlock())
            return lockedReply(id);
        return g;
    }
    return APIResponse::failure(id, code("needs_registration"), kNotApproved);
}

APIResponse LocalAPIHandler::lockedReply(qint64 id) const
{
    // With 0 minutes the password is asked for every time, so the advice to unlock and try again
    // wouldn't help; the setting is named instead.
    if (m_settings.lockAfterMinutes() == 0)
        return APIResponse::failure(
            id, code("locked"),
            QStringLiteral(
                "Larkspan asks for your password every time, so other apps and automations can't read your "
                "history. To use them, choose a longer time for “Ask again” in Larkspan's Settings › Privacy."));
    return APIResponse::failure(id, code("locked"),
                                QStringLiteral("Larkspan is locked. Open it and unlock it, then try again."));
}

JSONValue LocalAPIHandler::entries(const QList<Hit>& hits)
{
    JSONValue::Array list;
    list.reserve(size_t(hits.size()));
    for (const Hit& hit : hits) {
        const ClipItem& item = hit.item;
        JSONValue::Object o;
        o[QStringLiteral("index")] = JSONValue(qint64(hit.position));
        const QString text = item.text.toString();
        // The cut falls between user-visible characters, so the returned text may be slightly
        // shorter than the limit but doesn't end in half an emoji. A text that fits has its
        // boundary at its own end and gets no "truncated" key.
        const qsizetype boundary = TextUnits::graphemeBoundary(text, kMaxEntryCharacters);
        if (boundary < text.size()) {
            o[QStringLiteral("text")] = JSONValue(text.left(boundary));
            o[QStringLiteral("truncated")] = JSONValue(true);
        } else {
            o[QStringLiteral("text")] = JSONValue(text);
        }
        o[QStringLiteral("kind")] = JSONValue(toString(item.kind()));
        // Converted to UTC and written in whole seconds with a trailing Z, so the reader needn't
        // know this computer's time zone.
        o[QStringLiteral("date")] = JSONValue(item.date.toUTC().toString(Qt::ISODate));
        o[QStringLiteral("pinned")] = JSONValue(item.pinned);
        // An unset app, collection or note leaves its key out instead of sending null, so readers
        // have to allow for missing keys.
        if (item.sourceApp())
            o[QStringLiteral("app")] = JSONValue(*item.sourceApp());
        if (item.collection())
            o[QStringLiteral("collection")] = JSONValue(*item.collection());
        if (item.note())
            o[QStringLiteral("note")] = JSONValue(*item.note());
        list.push_back(JSONValue(std::move(o)));
    }
    return JSONValue(JSONValue::Object{{QStringLiteral("entries"), JSONValue(std::move(list))}});
}

void LocalAPIHandler::answer(const APIRequest& request, const APIGrant& grant, Reply reply)
{
    const qint64 id = request.id;
    const QString& method = request.method;
    const bool locked = m_lock.needsUnlock();
    // Answered ahead of the lock check, so a tool can find out that Larkspan is locked. The reply
    // holds a count and two flags, no entry text.
    if (method == QLatin1String("status")) {
        reply(APIResponse::success(id, JSONValue(JSONValue::Object{
                                           {QStringLiteral("entries"), JSONValue(qint64(readableCount(grant.scope)))},
                                           {QStringLiteral("locked"), JSONValue(locked)},
                                           {QStringLiteral("paused"), JSONValue(m_store.isPaused())},
                                       })));
        return;
    }
    if (locked) {
        reply(lockedReply(id));
        return;
    }
    // Borrows `reply` by reference, so within a branch it has to be called before the reply is
    // moved on.
    auto bad = [&](const QString& message) { reply(APIResponse::failure(id, code("bad_request"), message)); };

    if (method == QLatin1String("latest")) {
        release(
            id, grant, QStringLiteral("the latest copy"), [this](const APIScope& scope) { return newest(scope, 1); },
            std::move(reply));
    } else if (method == QLatin1String("recent")) {
        // Without a count 5 entries are returned; 0 is raised to 1 and 200 is lowered to 50.
        const int count = clampedParam(request, QStringLiteral("count"), 5, 1, 50);
        release(
            id, grant, QStringLiteral("your recent copies"),
            [this, count](const APIScope& scope) { return newest(scope, count); }, std::move(reply));
    } else if (method == QLatin1String("get")) {
        const std::optional<qint64> index = intParam(request, QStringLiteral("index"));
        auto pick = [this, index](const APIScope& scope) {
            QList<Hit> out;
            // Numbers are rows counted from 1: the entry is looked up by its row.
            if (index && *index >= 1 && *index <= m_store.count()) {
                const ClipItem& item = m_store.at(int(*index - 1));
                if (inScope(item, scope))
                    out.append(Hit{int(*index), item});
            }
            return out;
        };
        // The entry is looked up before anyone is asked. No number, a number outside the history
        // and an entry outside the grant's scope give the same message, so the reply doesn't show
        // that a hidden entry exists. Past this point the index is known to be set.
        if (pick(grant.scope).isEmpty()) {
            bad(QStringLiteral("There is no entry with that number."));
            return;
        }
        release(id, grant, QStringLiteral("entry ") + QString::number(*index), pick, std::move(reply));
    } else if (method == QLatin1String("search")) {
        const std::optional<QString> query = stringParam(request, QStringLiteral("query"));
        if (!query || onlyBlanks(*query)) {
            bad(QStringLiteral("Give a query to search for."));
            return;
        }
        search(id, grant, *query, clampedParam(request, QStringLiteral("limit"), 8, 1, 30), std::move(reply));
    } else if (method == QLatin1String("collections")) {
        collections(id, grant, std::move(reply));
    } else if (method == QLatin1String("collection")) {
        const std::optional<QString> name = stringParam(request, QStringLiteral("name"));
        if (!name) {
            bad(QStringLiteral("Give the collection name."));
            return;
        }
        release(
            id, grant, QStringLiteral("a collection"),
            [this, name](const APIScope& scope) {
                // The -1 lifts the limit, so the whole collection is returned. A name that matches
                // nothing gives an empty list, which is a successful answer and not an error.
                return eligible(scope, -1, [&](const ClipItem& item) {
                    return item.collection() && item.collection()->compare(*name, Qt::CaseInsensitive) == 0;
                });
            },
            std::move(reply));
    } else if (method == QLatin1String("propose")) {
        // Neither this method nor `proposal` returns history entries, so a grant that asks every
        // time puts no question for them.
        reply(propose(request, grant));
    } else if (method == QLatin1String("proposal")) {
        reply(proposal(request));
    } else {
        bad(QStringLiteral("Unknown request ") + method + QStringLiteral("."));
    }
}

void LocalAPIHandler::release(qint64 id, const APIGrant& grant, const QString& what, Selector select, Reply reply)
{
    const QList<Hit> hits = select(grant.scope);
    // An empty result is answered at once, since there would be nothing for the user to agree to.
    if (!grant.askEachTime || hits.isEmpty()) {
        reply(APIResponse::success(id, entries(hits)));
        return;
    }
    QSet<QUuid> shown;
    // Entries are remembered by id because rows shift when something is copied or deleted while
    // the question is open.
    for (const Hit& hit : hits)
        shown.insert(hit.item.id);
    confirmRead(id, grant, what, int(hits.size()), reply, [id, shown, select, reply](const APIGrant& current) {
        // Only entries the user agreed to, and that the grant may still read, are released.
        QList<Hit> now = select(current.scope);
        // Say `get` asked for row 1 and a new copy arrives before the user answers. Row 1 is then
        // the new entry, whose id wasn't among those agreed to, so it is dropped and the reply
        // holds no entries.
        now.removeIf([&](const Hit& h) { return !shown.contains(h.item.id); });
        reply(APIResponse::success(id, entries(now)));
    });
}

void LocalAPIHandler::confirmRead(qint64 id, const APIGrant& grant, const QString& what, int count, Reply reply,
                                  std::function<void(const APIGrant&)> then)
{
    // On every path either `reply` gets a refusal or `then` is called with a grant that was just
    // checked, so `then` has to send the reply itself.
    if (m_isAsking) {
        reply(APIResponse::failure(id, code("busy"), QStringLiteral("Larkspan is already waiting for an answer.")));
        return;
    }
    setAsking(true);
    QPointer<LocalAPIHandler> self(this);
    auto answered = std::make_shared<bool>(false);
    auto done = [self, id, grant, reply, answered, then = std::move(then)](bool allowed) {
        *answered = true;
        if (self) {
            self->setAsking(false);
            self->questionAnswered(0);
        }
        // The handler is tested first because m_quitting can't be read without it. A permission
        // given while quitting still goes on to the recheck.
        if (!self || (!allowed && self->m_quitting)) {
            reply(APIResponse::failure(id, code("timeout"), kQuitSentence));
            return;
        }
        if (!allowed) {
            reply(APIResponse::failure(id, code("denied"),
                                       QStringLiteral("You chose not to let ") + grant.name
                                           + QStringLiteral(" read that.")));
            return;
        }
        // The world may have changed while the user was asked: sharing, the lock and the grant are
        // looked at again before anything is released.
        Checked checked = self->recheck(id, grant);
        if (auto* refusal = std::get_if<APIResponse>(&checked)) {
            reply(*refusal);
            return;
        }
        then(std::get<APIGrant>(checked));
    };
    auto answer = once(std::move(done));
    // `what` and `count` are used for the wording of the question alone; the reply is worked out
    // afresh by `then`.
    openQuestion([&] { return m_askEachRead(grant.name, what, count, answer); }, answered);
}

void LocalAPIHandler::search(qint64 id, const APIGrant& grant, const QString& query, int limit, Reply reply)
{
    // The history's chunks are shared with the store, not copied: a change made meanwhile copies
    // only the chunk it touches.
    const HistorySequence::Snapshot history = m_store.items().snapshot();
    const APIScope scope = grant.scope;
    std::optional<MeaningSnapshot> snapshot = m_snapshot ? m_snapshot() : std::nullopt;
    // Handed to the worker as a bare pointer, so the embedding has to outlive any search still
    // running.
    WordEmbedding* words = m_words;
    // Ranking runs off the main thread; the answer comes back here.
    QFuture<QList<QUuid>> future = QtConcurrent::run([history, scope, snapshot = std::move(snapshot), words, query,
                                                      limit, retriever = m_retriever, rankedList = m_rankedList] {
        // Entries that contain the query as typed come first. If they fill the limit, the related
        // words and the ranking aren't worked out at all.
        QList<QUuid> result = literalMatches(history, scope, query, limit, retriever.get());
        if (result.size() >= limit)
            return result;
        // The ranking may return entries already found literally. With a limit of 8, five literal
        // matches and eight ranked ones of which four are repeats, three of the four new ones are
        // added and the last is left out.
        QSet<QUuid> taken(result.cbegin(), result.cend());
        const std::shared_ptr<const QList<ClipItem>> items = rankedList->of(history, scope);
        const QStringList expansion = SmartSearch::relatedTerms(query, relatedPerWord, relatedDistance, words);
        const QList<ClipItem> ranked = HybridSearch::rank(*retriever, query, expansion, items, limit, snapshot, false);
        for (const ClipItem& item : ranked) {
            if (result.size() >= limit)
                break;
            if (!taken.contains(item.id)) {
                result.append(item.id);
                taken.insert(item.id);
            }
        }
        return result;
    });
    continueOn(this, future, [this, id, grant, reply](const QList<QUuid>& found) {
        // The search was a wait too: the grant and the entries are taken afresh.
        Checked checked = recheck(id, grant);
        if (auto* refusal = std::get_if<APIResponse>(&checked)) {
            reply(*refusal);
            return;
        }
        const APIGrant current = std::get<APIGrant>(checked);
        LocalAPIHandler* h = this;
        auto select = [h, found](const APIScope& scope) {
            QList<Hit> out;
            for (const QUuid& itemId : found) {
                // Ids are turned back into current rows, in the order they were ranked. A row
                // below 0 means the entry was deleted meanwhile; otherwise row + 1 is the number
                // `get` takes.
                const int row = h->m_store.row(itemId);
                if (row >= 0 && inScope(h->m_store.at(row), scope))
                    out.append(Hit{row + 1, h->m_store.at(row)});
            }
            return out;
        };
        // The question, if the grant needs one, comes after the search, so it can say how many
        // entries would be read. The user isn't asked about a search that found nothing.
        release(id, current, QStringLiteral("a search of your history"), select, reply);
    });
}

std::shared_ptr<const QList<ClipItem>> LocalAPIHandler::RankedList::of(const HistorySequence::Snapshot& history,
                                                                       const APIScope& scope)
{
    // Searches run on pool threads and may overlap. The lock is held while the list is built, so a
    // second search over the same history waits and then takes the finished list.
    QMutexLocker locker(&m_lock);
    bool same = m_scope == scope && m_chunks.size() == history.size();
    // Chunks are compared by address and size, not entry by entry. This works because m_chunks
    // keeps its own share of them: their memory can't be freed and reused, and a change to a
    // shared chunk is made in a copy at a new address.
    for (qsizetype i = 0; same && i < history.size(); ++i)
        same = m_chunks[i].constData() == history[i].constData() && m_chunks[i].size() == history[i].size();
    if (same)
        return m_items;
    qsizetype total = 0;
    for (const QList<ClipItem>& chunk : history)
        total += chunk.size();
    QList<ClipItem> items;
    items.reserve(total);
    for (const QList<ClipItem>& chunk : history)
        for (const ClipItem& item : chunk)
            if (inScope(item, scope))
                items.append(item);
    // Room was reserved for the whole history, while a narrow scope may keep a dozen entries out
    // of thousands; the surplus isn't held for as long as the list is cached.
    items.squeeze();
    m_chunks = history;
    m_scope = scope;
    // A new list is made instead of changing the old one, which an earlier search may still be
    // reading through its own pointer.
    m_items = std::make_shared<const QList<ClipItem>>(std::move(items));
    return m_items;
}

QList<QUuid> LocalAPIHandler::literalMatches(const HistorySequence::Snapshot& history, const APIScope& scope,
                                             const QString& query, int limit, const Retriever* index)
{
    // One matcher for the whole scan: the query is folded once, and the texts are searched with
    // its skip table rather than folded and compared character by character from each start.
    const QStringMatcher matcher(query, Qt::CaseInsensitive);
    auto holds = [&](const std::optional<QString>& text) { return text && matcher.indexIn(*text) >= 0; };
    QList<QUuid> found;
    // The scan checks the limit after adding a match, so without this test a limit of 0 would
    // still return one entry.
    if (limit <= 0)
        return found;
    QString widened; // a Latin-1 text's UTF-16 units, in one buffer reused for every entry
    // The result says whether to go on, not whether the entry matched: it is false only once the
    // limit has been reached. An entry is added once, however many of its fields contain the
    // query.
    auto test = [&](const ClipItem& item) {
        if (!inScope(item, scope))
            return true;
        if (matcher.indexIn(item.text.utf16(widened)) >= 0 || holds(item.sourceApp()) || holds(item.collection())
            || holds(item.note())) {
            found.append(item.id);
            if (found.size() >= limit)
                return false;
        }
        return true;
    };
    // A common word is found within the first entries: those are tested as they come, before the
    // index is asked about the rest.
    constexpr qsizetype kTestedFirst = 256;
    qsizetype chunk = 0;
    qsizetype chunkStart = 0;
    // Whole chunks are tested, so the first stage may run past the mark: with chunks of 100 it
    // covers 300 entries. Without an index it goes through the entire history. `chunkStart` is the
    // position of the first entry in `chunk`, so the two have to move together.
    for (; chunk < history.size() && (!index || chunkStart < kTestedFirst); chunkStart += history[chunk++].size())
        for (const ClipItem& item : history[chunk])
            if (!test(item))
                return found;
    // Also covers the case of no index, as the loop above then ran to the end; the pointer is
    // therefore set when it is used below.
    if (chunk >= history.size())
        return found;
    const std::optional<std::vector<qsizetype>> candidates = index->literalCandidates(history, query);
    // No value means the index can't narrow this query down, which differs from an empty list of
    // candidates. The remaining chunks are then tested one entry at a time.
    if (!candidates) {
        for (; chunk < history.size(); ++chunk)
            for (const ClipItem& item : history[chunk])
                if (!test(item))
                    return found;
        return found;
    }
    // The candidates' positions ascend: the chunks are walked forward once.
    for (const qsizetype position : *candidates) {
        // Positions before `chunkStart` were tested in the first stage, and taking them again
        // would list an entry twice.
        if (position < chunkStart)
            continue;
        // With chunks of 100 and a start of 300, position 450 moves on to the chunk that starts at
        // 400 and is entry 50 in it.
        while (chunk < history.size() && position >= chunkStart + history[chunk].size())
            chunkStart += history[chunk++].size();
        if (chunk >= history.size())
            break;
        // The index offers candidates, not certain matches, so each one reached goes through the
        // same test of scope and text as in a plain scan.
        if (!test(history[chunk][position - chunkStart]))
            break;
    }
    return found;
}

void LocalAPIHandler::collections(qint64 id, const APIGrant& grant, Reply reply)
{
    QPointer<LocalAPIHandler> self(this);
    // Runs at once or after the user's answer. In the second case confirmRead() has already
    // replied if the handler is gone, so the pointer is still good here.
    auto build = [self, id](const APIGrant& g) {
        QMap<QString, int> counts;
        // Counted from the entries in scope, so a collection the grant can't read doesn't appear,
        // not even with a count of 0.
        for (const ClipItem& item : self->m_store.items())
            if (item.collection() && inScope(item, g.scope))
                ++counts[*item.collection()];
        QStringList names = counts.keys();
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        // The map gives its keys in plain character order; the collator puts them in the order of
        // the user's language. Names it holds equal keep the map's order.
        std::stable_sort(names.begin(), names.end(),
                         [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
        JSONValue::Array list;
        for (const QString& name : names)
            list.push_back(JSONValue(JSONValue::Object{{QStringLiteral("name"), JSONValue(name)},
                                                       {QStringLiteral("count"), JSONValue(counts.value(name))}}));
        return APIResponse::success(
            id, JSONValue(JSONValue::Object{{QStringLiteral("collections"), JSONValue(std::move(list))}}));
    };
    // With no collections in the store there are no names to reveal, so the user isn't bothered.
    if (!grant.askEachTime || m_store.collections().isEmpty()) {
        reply(build(grant));
        return;
    }
    // The count is 0 because names are read here, not entries. The reply is built from the
    // rechecked grant, so a scope that was narrowed meanwhile applies.
    confirmRead(id, grant, QStringLiteral("the names of your collections"), 0, reply,
                [build, reply](const APIGrant& current) { reply(build(current)); });
}

APIResponse LocalAPIHandler::propose(const APIRequest& request, const APIGrant& grant)
{
    const qint64 id = request.id;
    const std::optional<QString> text = stringParam(request, QStringLiteral("text"));
    // Only a missing text is refused here; an empty one is passed to the queue, which decides with
    // its own rules.
    if (!text)
        return APIResponse::failure(id, code("bad_request"), QStringLiteral("Give the text to suggest."));
    const QString kindText = stringParam(request, QStringLiteral("kind")).value_or(QStringLiteral("entry"));
    const std::optional<ProposalQueue::Kind> kind = ProposalQueue::kindFromString(kindText);
    if (!kind)
        return APIResponse::failure(id, code("bad_request"), QStringLiteral("kind must be entry or snippet."));
    // The suggestion is filed under the name in the grant, which the user approved, and not under
    // a name sent with the request.
    auto outcome = m_proposals.propose(*text, stringParam(request, QStringLiteral("note")), grant.name, *kind,
                                       stringParam(request, QStringLiteral("collection")),
                                       stringParam(request, QStringLiteral("keyword")), m_clock.now());
    // The queue's refusals carry their own code and wording, which are passed on unchanged.
    if (auto* refusal = std::get_if<ProposalQueue::Refusal>(&outcome))
        return APIResponse::failure(id, refusal->code(), refusal->message());
    const auto& proposal = std::get<ProposalQueue::Proposal>(outcome);
    return APIResponse::success(
        id, JSONValue(JSONValue::Object{
                {QStringLiteral("id"), JSONValue(proposal.id.toString(QUuid::WithoutBraces).toUpper())},
                {QStringLiteral("status"), JSONValue(ProposalQueue::toString(proposal.status))},
            }));
}

APIResponse LocalAPIHandler::proposal(const APIRequest& request)
{
    const qint64 id = request.id;
    // One reply for no id, a malformed id and an id the queue doesn't know.
    const APIResponse missing =
        APIResponse::failure(id, code("bad_request"), QStringLiteral("There is no suggestion with that id."));
    const std::optional<QString> text = stringParam(request, QStringLiteral("id"));
    if (!text)
        return missing;
    // QUuid::fromString() also takes other forms, such as one in braces, so the plain hyphenated
    // form is required first. Both cases are accepted, though ids are sent out in capitals. Being
    // static, the pattern is built once.
    static const QRegularExpression uuidForm(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    if (!uuidForm.match(*text).hasMatch())
        return missing;
    const QUuid proposalId = QUuid::fromString(*text);
    const std::optional<ProposalQueue::Status> status = m_proposals.status(proposalId, m_clock.now());
    if (!status)
        return missing;
    // The kind is looked up apart from the status; "entry" stays if the queue's list has no
    // suggestion with this id.
    QString kind = QStringLiteral("entry");
    for (const ProposalQueue::Proposal& p : m_proposals.proposals())
        if (p.id == proposalId) {
            kind = ProposalQueue::toString(p.kind);
            break;
        }
    return APIResponse::success(
        id, JSONValue(JSONValue::Object{
                {QStringLiteral("id"), JSONValue(proposalId.toString(QUuid::WithoutBraces).toUpper())},
                {QStringLiteral("status"), JSONValue(ProposalQueue::toString(*status))},
                {QStringLiteral("kind"), JSONValue(kind)},
            }));
}

} // namespace larkspan
