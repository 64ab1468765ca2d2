#include "connector/LocalAPIHandler.h"

#include "connector/ClientApprovalPrompt.h"
#include "connector/LocalAPILog.h"
#include "connector/ProposalQueue.h"
#include "privacy/LockManager.h"
#include "search/HybridSearch.h"
#include "search/SmartSearch.h"
#include "settings/AppSettings.h"
#include "store/ClipboardStore.h"
#include "base/Clock.h"
#include "base/TextUnits.h"

#include <QCollator>
#include <QFileInfo>
#include <QFuture>
#include <QHash>
#include <QSet>
#include <QtConcurrent>

#include <algorithm>
#include <memory>

namespace larkspan {

namespace {

const QString kNotApproved = QStringLiteral("This tool isn't approved yet, or its approval ran out.");

QString code(const char* text)
{
    return QString::fromLatin1(text);
}

std::optional<QString> stringParam(const APIRequest& request, const QString& key)
{
    if (!request.params)
        return std::nullopt;
    auto it = request.params->find(key);
    if (it == request.params->end() || !it->second.stringPtr())
        return std::nullopt;
    return *it->second.stringPtr();
}

std::optional<qint64> intParam(const APIRequest& request, const QString& key)
{
    if (!request.params)
        return std::nullopt;
    auto it = request.params->find(key);
    if (it == request.params->end())
        return std::nullopt;
    return it->second.toInt();
}

int clampedParam(const APIRequest& request, const QString& key, int fallback, int low, int high)
{
    const qint64 value = intParam(request, key).value_or(fallback);
    return int(std::clamp<qint64>(value, low, high));
}

// Blanks and tabs only: line breaks count as content here.
bool onlyBlanks(const QString& text)
{
    return std::all_of(text.cbegin(), text.cend(),
                       [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); });
}

QString cut(const QString& text, qsizetype characters)
{
    return TextUnits::graphemePrefix(text, characters);
}

// Calls the wrapped function at most once.
template <typename... Args> std::function<void(Args...)> once(std::function<void(Args...)> fn)
{
    auto shared = std::make_shared<std::function<void(Args...)>>(std::move(fn));
    return [shared](Args... args) {
        if (!*shared)
            return;
        auto f = std::move(*shared);
        *shared = nullptr;
        f(std::forward<Args>(args)...);
    };
}

} // namespace

LocalAPIHandler::LocalAPIHandler(ClipboardStore& store, AppSettings& settings, LockManager& lock, LocalAPILog& log,
                                 ProposalQueue& proposals, std::shared_ptr<const Retriever> retriever, Clock& clock,
                                 AskApproval askApproval, AskEachRead askEachRead, QObject* parent)
    : QObject(parent), m_store(store), m_settings(settings), m_lock(lock), m_log(log), m_proposals(proposals),
      m_retriever(std::move(retriever)), m_clock(clock), m_askApproval(std::move(askApproval)),
      m_askEachRead(std::move(askEachRead)),
      m_relatedTerms([](const QString& query) { return SmartSearch::relatedTerms(query, 5, 1.0); })
{ }

LocalAPIHandler::AskApproval LocalAPIHandler::approvalDialog(Prompter& prompter)
{
    return [&prompter](const QString& name, const std::optional<QString>& program, const QStringList& collections,
                       std::function<void(std::optional<APIApproval>)> done) {
        ClientApprovalPrompt::ask(prompter, name, program, collections, std::move(done));
    };
}

LocalAPIHandler::AskEachRead LocalAPIHandler::readDialog(Prompter& prompter)
{
    return [&prompter](const QString& tool, const QString& what, int count, std::function<void(bool)> done) {
        ClientApprovalPrompt::askRead(prompter, tool, what, count, std::move(done));
    };
}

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

void LocalAPIHandler::setAsking(bool asking)
{
    if (m_isAsking == asking)
        return;
    m_isAsking = asking;
    Q_EMIT isAskingChanged();
}

// --- Requests -------------------------------------------------------------------------------------

void LocalAPIHandler::handle(const APIRequest& request, const std::optional<QString>& program,
                             const std::optional<QString>& origin, Reply reply)
{
    reply = once(std::move(reply));
    const qint64 id = request.id;
    if (!m_settings.apiEnabled()) {
        reply(APIResponse::failure(
            id, code("disabled"),
            QStringLiteral("Turn on \"Share history with other apps\" in Larkspan's Settings first.")));
        return;
    }
    if (request.method == QLatin1String("register")) {
        registerTool(request, program, origin, std::move(reply));
        return;
    }

    const QDateTime now = m_clock.now();
    QList<APIGrant> grants = m_settings.apiGrants();
    grants.removeIf([&](const APIGrant& g) { return g.isExpired(now); });
    m_settings.setApiGrants(grants);

    const std::optional<qsizetype> found = request.token ? APIGrant::indexFor(grants, *request.token) : std::nullopt;
    if (!found) {
        m_log.record(request.client ? cut(*request.client, 60) : QStringLiteral("Unknown tool"),
                     cut(request.method, 40), QStringLiteral("not approved"), now);
        reply(APIResponse::failure(id, code("needs_registration"), kNotApproved));
        return;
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
        return;
    }
    if (!grant.origin)
        grant.origin = origin;
    grant.lastUsed = now;
    m_settings.setApiGrants(grants);

    const APIGrant accepted = grant;
    const QString method = request.method;
    QPointer<LocalAPIHandler> self(this);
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
}

void LocalAPIHandler::registerTool(const APIRequest& request, const std::optional<QString>& program,
                                   const std::optional<QString>& origin, Reply reply)
{
    const qint64 id = request.id;
    QString name =
        stringParam(request, QStringLiteral("name")).value_or(request.client.value_or(QStringLiteral("A tool")));
    name = cut(name.trimmed(), 60);
    if (name.isEmpty()) {
        reply(APIResponse::failure(id, code("bad_request"), QStringLiteral("A name is needed.")));
        return;
    }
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
    setAsking(true);
    const QString shown = programName(*origin) + QStringLiteral(" (") + *origin + QStringLiteral(")");
    Q_UNUSED(program);
    const QDateTime asked = m_clock.now();
    QPointer<LocalAPIHandler> self(this);
    auto done = [self, id, name, origin, asked, reply](std::optional<APIApproval> approval) {
        if (!self) {
            reply(APIResponse::failure(id, code("denied"),
                                       QStringLiteral("You chose not to allow ") + name + QStringLiteral(".")));
            return;
        }
        LocalAPIHandler& h = *self;
        h.setAsking(false);
        const QDateTime now = h.m_clock.now();
        if (!approval) {
            h.m_log.record(name, QStringLiteral("register"), QStringLiteral("denied"), now);
            reply(APIResponse::failure(id, code("denied"),
                                       QStringLiteral("You chose not to allow ") + name + QStringLiteral(".")));
            return;
        }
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
        QList<APIGrant> grants = h.m_settings.apiGrants();
        grants.removeIf([&](const APIGrant& g) { return g.name == name; });
        h.m_settings.setApiGrants(grants);
        APIGrant grant;
        grant.id = QUuid::createUuid();
        grant.name = name;
        grant.tokenHash = APIGrant::hash(*token);
        grant.createdAt = now;
        grant.expiresAt = now.addMSecs(qint64(approval->lifetime * 1000));
        grant.scope = approval->scope;
        grant.askEachTime = approval->askEachTime;
        grant.origin = origin;
        grants.append(grant);
        h.m_settings.setApiGrants(grants);
        h.m_log.record(name, QStringLiteral("register"), QStringLiteral("approved"), now);
        reply(APIResponse::success(id, JSONValue(JSONValue::Object{{QStringLiteral("token"), JSONValue(*token)}})));
    };
    m_askApproval(name, shown, m_store.collections(),
                  once(std::function<void(std::optional<APIApproval>)>(std::move(done))));
}

// --- Methods --------------------------------------------------------------------------------------

QList<LocalAPIHandler::Hit> LocalAPIHandler::eligible(const APIScope& scope) const
{
    QList<Hit> hits;
    if (scope.kind == APIScope::Kind::none)
        return hits;
    const auto& items = m_store.items();
    for (qsizetype i = 0; i < items.size(); ++i) {
        const ClipItem& item = items[i];
        if (item.sensitiveReason || item.imageHash || item.fileURLs || item.text.isEmpty())
            continue;
        switch (scope.kind) {
        case APIScope::Kind::everything: break;
        case APIScope::Kind::pinned:
            if (!item.pinned)
                continue;
            break;
        case APIScope::Kind::collection:
            if (!item.collection || item.collection->compare(scope.name, Qt::CaseInsensitive) != 0)
                continue;
            break;
        case APIScope::Kind::none: continue;
        }
        hits.append(Hit{int(i + 1), item});
    }
    return hits;
}

LocalAPIHandler::Checked LocalAPIHandler::recheck(qint64 id, const APIGrant& grant) const
{
    if (!m_settings.apiEnabled())
        return APIResponse::failure(
            id, code("disabled"),
            QStringLiteral("Turn on \"Share history with other apps\" in Larkspan's Settings first."));
    const QDateTime now = m_clock.now();
    for (const APIGrant& g : m_settings.apiGrants()) {
        if (g.id != grant.id || g.tokenHash != grant.tokenHash)
            continue;
        if (g.isExpired(now))
            break;
        if (m_lock.needsUnlock())
            return lockedReply(id);
        return g;
    }
    return APIResponse::failure(id, code("needs_registration"), kNotApproved);
}

APIResponse LocalAPIHandler::lockedReply(qint64 id) const
{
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
        const qsizetype boundary = TextUnits::graphemeBoundary(item.text, kMaxEntryCharacters);
        if (boundary < item.text.size()) {
            o[QStringLiteral("text")] = JSONValue(item.text.left(boundary));
            o[QStringLiteral("truncated")] = JSONValue(true);
        } else {
            o[QStringLiteral("text")] = JSONValue(item.text);
        }
        o[QStringLiteral("kind")] = JSONValue(toString(item.kind()));
        o[QStringLiteral("date")] = JSONValue(item.date.toUTC().toString(Qt::ISODate));
        o[QStringLiteral("pinned")] = JSONValue(item.pinned);
        if (item.sourceApp)
            o[QStringLiteral("app")] = JSONValue(*item.sourceApp);
        if (item.collection)
            o[QStringLiteral("collection")] = JSONValue(*item.collection);
        if (item.note)
            o[QStringLiteral("note")] = JSONValue(*item.note);
        list.push_back(JSONValue(std::move(o)));
    }
    return JSONValue(JSONValue::Object{{QStringLiteral("entries"), JSONValue(std::move(list))}});
}

void LocalAPIHandler::answer(const APIRequest& request, const APIGrant& grant, Reply reply)
{
    const qint64 id = request.id;
    const QString& method = request.method;
    const bool locked = m_lock.needsUnlock();
    if (method == QLatin1String("status")) {
        reply(APIResponse::success(id, JSONValue(JSONValue::Object{
                                           {QStringLiteral("entries"), JSONValue(qint64(eligible(grant.scope).size()))},
                                           {QStringLiteral("locked"), JSONValue(locked)},
                                           {QStringLiteral("paused"), JSONValue(m_store.isPaused())},
                                       })));
        return;
    }
    if (locked) {
        reply(lockedReply(id));
        return;
    }
    auto bad = [&](const QString& message) { reply(APIResponse::failure(id, code("bad_request"), message)); };

    // Newest first by date; equal dates keep history order.
    auto newest = [this](const APIScope& scope) {
        QList<Hit> hits = eligible(scope);
        std::stable_sort(hits.begin(), hits.end(),
                         [](const Hit& a, const Hit& b) { return a.item.date > b.item.date; });
        return hits;
    };

    if (method == QLatin1String("latest")) {
        release(
            id, grant, QStringLiteral("the latest copy"),
            [newest](const APIScope& scope) { return newest(scope).mid(0, 1); }, std::move(reply));
    } else if (method == QLatin1String("recent")) {
        const int count = clampedParam(request, QStringLiteral("count"), 5, 1, 50);
        release(
            id, grant, QStringLiteral("your recent copies"),
            [newest, count](const APIScope& scope) { return newest(scope).mid(0, count); }, std::move(reply));
    } else if (method == QLatin1String("get")) {
        const std::optional<qint64> index = intParam(request, QStringLiteral("index"));
        auto pick = [this, index](const APIScope& scope) {
            QList<Hit> out;
            if (index)
                for (const Hit& hit : eligible(scope))
                    if (hit.position == *index) {
                        out.append(hit);
                        break;
                    }
            return out;
        };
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
                QList<Hit> hits = eligible(scope);
                hits.removeIf([&](const Hit& h) {
                    return !h.item.collection || h.item.collection->compare(*name, Qt::CaseInsensitive) != 0;
                });
                return hits;
            },
            std::move(reply));
    } else if (method == QLatin1String("propose")) {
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
    if (!grant.askEachTime || hits.isEmpty()) {
        reply(APIResponse::success(id, entries(hits)));
        return;
    }
    QSet<QUuid> shown;
    for (const Hit& hit : hits)
        shown.insert(hit.item.id);
    confirmRead(id, grant, what, int(hits.size()), reply, [id, shown, select, reply](const APIGrant& current) {
        // Only entries the user agreed to, and that the grant may still read, are released.
        QList<Hit> now = select(current.scope);
        now.removeIf([&](const Hit& h) { return !shown.contains(h.item.id); });
        reply(APIResponse::success(id, entries(now)));
    });
}

void LocalAPIHandler::confirmRead(qint64 id, const APIGrant& grant, const QString& what, int count, Reply reply,
                                  std::function<void(const APIGrant&)> then)
{
    if (m_isAsking) {
        reply(APIResponse::failure(id, code("busy"), QStringLiteral("Larkspan is already waiting for an answer.")));
        return;
    }
    setAsking(true);
    QPointer<LocalAPIHandler> self(this);
    auto done = [self, id, grant, reply, then = std::move(then)](bool allowed) {
        if (self)
            self->setAsking(false);
        if (!self || !allowed) {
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
    m_askEachRead(grant.name, what, count, once(std::function<void(bool)>(std::move(done))));
}

void LocalAPIHandler::search(qint64 id, const APIGrant& grant, const QString& query, int limit, Reply reply)
{
    const QList<Hit> hits = eligible(grant.scope);
    std::optional<MeaningSnapshot> snapshot = m_snapshot ? m_snapshot() : std::nullopt;
    const RelatedTerms related = m_relatedTerms;
    // Ranking runs on copies off the main thread; the answer comes back here.
    QFuture<QList<QUuid>> future =
        QtConcurrent::run([hits, snapshot = std::move(snapshot), related, query, limit, retriever = m_retriever] {
            QList<QUuid> literal;
            QSet<QUuid> literalIds;
            QList<ClipItem> items;
            items.reserve(hits.size());
            for (const Hit& hit : hits) {
                const ClipItem& item = hit.item;
                items.append(item);
                const bool matches = item.text.contains(query, Qt::CaseInsensitive)
                                     || item.sourceApp.value_or(QString()).contains(query, Qt::CaseInsensitive)
                                     || item.collection.value_or(QString()).contains(query, Qt::CaseInsensitive)
                                     || item.note.value_or(QString()).contains(query, Qt::CaseInsensitive);
                if (matches) {
                    literal.append(item.id);
                    literalIds.insert(item.id);
                }
            }
            QList<QUuid> result = literal.mid(0, limit);
            if (result.size() < limit) {
                const QStringList expansion = related ? related(query) : QStringList();
                const QList<ClipItem> ranked =
                    HybridSearch::rank(*retriever, query, expansion, items, limit, snapshot, false);
                for (const ClipItem& item : ranked) {
                    if (result.size() >= limit)
                        break;
                    if (!literalIds.contains(item.id)) {
                        result.append(item.id);
                        literalIds.insert(item.id);
                    }
                }
            }
            return result;
        });
    QPointer<LocalAPIHandler> self(this);
    future.then(this, [self, id, grant, reply](const QList<QUuid>& found) {
        if (!self)
            return;
        // The search was a wait too: the grant and the entries are taken afresh.
        Checked checked = self->recheck(id, grant);
        if (auto* refusal = std::get_if<APIResponse>(&checked)) {
            reply(*refusal);
            return;
        }
        const APIGrant current = std::get<APIGrant>(checked);
        LocalAPIHandler* h = self.data();
        auto select = [h, found](const APIScope& scope) {
            QHash<QUuid, Hit> byId;
            for (const Hit& hit : h->eligible(scope))
                if (!byId.contains(hit.item.id))
                    byId.insert(hit.item.id, hit);
            QList<Hit> out;
            for (const QUuid& itemId : found)
                if (auto it = byId.constFind(itemId); it != byId.cend())
                    out.append(*it);
            return out;
        };
        self->release(id, current, QStringLiteral("a search of your history"), select, reply);
    });
}

void LocalAPIHandler::collections(qint64 id, const APIGrant& grant, Reply reply)
{
    QPointer<LocalAPIHandler> self(this);
    auto build = [self, id](const APIGrant& g) {
        QMap<QString, int> counts;
        for (const Hit& hit : self->eligible(g.scope))
            if (hit.item.collection)
                ++counts[*hit.item.collection];
        QStringList names = counts.keys();
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        std::stable_sort(names.begin(), names.end(),
                         [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
        JSONValue::Array list;
        for (const QString& name : names)
            list.push_back(JSONValue(JSONValue::Object{{QStringLiteral("name"), JSONValue(name)},
                                                       {QStringLiteral("count"), JSONValue(counts.value(name))}}));
        return APIResponse::success(
            id, JSONValue(JSONValue::Object{{QStringLiteral("collections"), JSONValue(std::move(list))}}));
    };
    if (!grant.askEachTime || m_store.collections().isEmpty()) {
        reply(build(grant));
        return;
    }
    confirmRead(id, grant, QStringLiteral("the names of your collections"), 0, reply,
                [build, reply](const APIGrant& current) { reply(build(current)); });
}

APIResponse LocalAPIHandler::propose(const APIRequest& request, const APIGrant& grant)
{
    const qint64 id = request.id;
    const std::optional<QString> text = stringParam(request, QStringLiteral("text"));
    if (!text)
        return APIResponse::failure(id, code("bad_request"), QStringLiteral("Give the text to suggest."));
    const QString kindText = stringParam(request, QStringLiteral("kind")).value_or(QStringLiteral("entry"));
    const std::optional<ProposalQueue::Kind> kind = ProposalQueue::kindFromString(kindText);
    if (!kind)
        return APIResponse::failure(id, code("bad_request"), QStringLiteral("kind must be entry or snippet."));
    auto outcome = m_proposals.propose(*text, stringParam(request, QStringLiteral("note")), grant.name, *kind,
                                       stringParam(request, QStringLiteral("collection")),
                                       stringParam(request, QStringLiteral("keyword")), m_clock.now());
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
    const APIResponse missing =
        APIResponse::failure(id, code("bad_request"), QStringLiteral("There is no suggestion with that id."));
    const std::optional<QString> text = stringParam(request, QStringLiteral("id"));
    if (!text)
        return missing;
    static const QRegularExpression uuidForm(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    if (!uuidForm.match(*text).hasMatch())
        return missing;
    const QUuid proposalId = QUuid::fromString(*text);
    const std::optional<ProposalQueue::Status> status = m_proposals.status(proposalId, m_clock.now());
    if (!status)
        return missing;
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
