/*
 * Answers automation calls that arrive over the bus and asks the user before a program may use
 * them. perform() turns a call into a waiter, works out the calling program and looks for its
 * grant. Without one, askApproval() asks for it; with one, run() either goes on to finish() or has
 * askOne() ask about this call first. One question at most is open, in m_question, and an answer,
 * expire() or closeQuestions() takes it out. Prompt and timer callbacks carry the question's id,
 * so one that comes late finds no match and does nothing.
 */
#include "shortcuts/IntentBroker.h"

#include "api/UnixSocket.h"
#include "base/Once.h"
#include "connector/ClientApprovalPrompt.h"
#include "connector/LocalAPIHandler.h"
#include "connector/LocalAPILog.h"
#include "connector/LocalAPIServer.h"
#include "platform/Prompter.h"
#include "settings/AppSettings.h"
#include "shortcuts/LarkspanShortcuts.h"
#include "store/ClipboardStore.h"

#include <QCoreApplication>
#include <QPointer>

#include <unistd.h>

namespace larkspan {

namespace {

const QString kListShortcuts = QStringLiteral("ListShortcuts");

QString idText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

IntentBusReply failure(const QString& message)
{
    IntentBusReply reply;
    reply.error = message;
    return reply;
}

// An error wins: the reply then carries no value, whatever else the outcome holds. A snippet
// without a folder goes out with an empty folder text.
IntentBusReply busReply(const IntentOutcome& outcome)
{
    IntentBusReply reply;
    reply.error = outcome.error;
    if (outcome.error)
        return reply;
    if (const auto* text = std::get_if<QString>(&outcome.value))
        reply.value = *text;
    else if (const auto* texts = std::get_if<QStringList>(&outcome.value))
        reply.value = *texts;
    else if (const auto* entities = std::get_if<QList<SnippetEntity>>(&outcome.value)) {
        QList<IntentBusEntity> list;
        for (const SnippetEntity& e : *entities)
            list.append({idText(e.id), e.keyword, e.folder.value_or(QString())});
        reply.value = list;
    }
    return reply;
}

IntentBusReply shortcutList()
{
    QList<IntentBusShortcut> list;
    for (const auto& s : LarkspanShortcuts::appShortcuts())
        list.append({QString(info(s.intent).method), s.shortTitle, s.phrases, s.iconName});
    IntentBusReply reply;
    reply.value = list;
    return reply;
}

// Identifiers that don't parse are left out and the rest keep their order: three of which the
// second is malformed become two. The intent can't tell a malformed identifier from one that was
// not sent.
IntentCall callOf(Intent intent, const IntentBusCall& call)
{
    IntentCall out;
    out.intent = intent;
    out.text = call.text;
    out.number = call.number;
    // Identifiers that are not UUIDs name no snippet.
    for (const QString& id : call.ids) {
        const QUuid uuid = QUuid::fromString(id);
        if (!uuid.isNull())
            out.ids.append(uuid);
    }
    return out;
}

} // namespace

const QString IntentBroker::kTurnedOff =
    QStringLiteral("Turn on \"Share history with other apps\" in Larkspan's Settings first.");
const QString IntentBroker::kQuit = QStringLiteral("Larkspan quit before you answered. Open it and try again.");
const QString IntentBroker::kUnknownCaller =
    QStringLiteral("Larkspan can't tell which program is asking, so it can't let it in.");
const QString IntentBroker::kProcessChanged = QStringLiteral(
    "The program that opened this connection to Larkspan is not the one using it now, so Larkspan can't let it in.");
const QString IntentBroker::kHolderUnchecked =
    QStringLiteral("Larkspan can't check which program really holds this connection: another program can start as "
                   "this one or be handed its connection, and is then asked about under its name.");

IntentBroker::IntentBroker(AutomationIntents& intents, ClipboardStore& store, AppSettings& settings, LocalAPILog& log,
                           Prompter& prompter, Clock& clock, QObject* parent)
    : QObject(parent), m_intents(intents), m_store(store), m_settings(settings), m_log(log), m_prompter(prompter),
      m_clock(clock), m_identify([](qint64 pid) { return originOf(pid); }),
      m_processName([](qint64 pid, const QString& origin) { return processNameOf(pid, origin); })
{
    // Calls waiting when the application quits are answered at this point; the destructor then
    // finds no question left.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &IntentBroker::closeQuestions);
}

IntentBroker::~IntentBroker()
{
    // Calls still waiting for the user are answered rather than left without one.
    closeQuestions();
}

void IntentBroker::closeQuestions()
{
    if (!m_question)
        return;
    // The question leaves m_question before anything is called. A reply or the closing prompt may
    // call back into this object, and must find no open question there, or the same waiters could
    // be answered twice.
    std::unique_ptr<Question> open = std::move(m_question);
    open->timer.cancel();
    for (const Waiter& waiter : std::exchange(open->waiters, {}))
        refuse(open->name, waiter, QStringLiteral("not answered: Larkspan quit"), kQuit);
    if (const Prompter::Close close = std::exchange(open->close, nullptr))
        close();
}

// The start time tells a process from a later one that was given the same id. Reading it on both
// sides of the walk means that a process that ended midway gives none, rather than a chain put
// together from two programs.
std::optional<QString> IntentBroker::originOf(qint64 pid)
{
    if (pid <= 1)
        return std::nullopt;
    const auto started = UnixSocket::processStartTime(pid_t(pid));
    if (!started)
        return std::nullopt;
    const QList<LocalAPIServer::Link> chain = LocalAPIServer::processChain(pid_t(pid));
    // The id must still name the same process once its ancestors were read.
    if (UnixSocket::processStartTime(pid_t(pid)) != started)
        return std::nullopt;
    return LocalAPIServer::origin(chain, UnixSocket::ownProcessPath());
}

// Walks the chain afresh and takes the first link whose path is the origin, which may be an
// ancestor of the caller and not the caller itself. With no such link, or a process that has no
// readable name, the result is empty and perform() puts in its own wording.
QString IntentBroker::processNameOf(qint64 pid, const QString& origin)
{
    if (pid <= 1)
        return {};
    for (const LocalAPIServer::Link& link : LocalAPIServer::processChain(pid_t(pid)))
        if (link.path == origin)
            return UnixSocket::processName(link.pid).value_or(QString());
    return {};
}

QString IntentBroker::approvalMessage(const QString& name)
{
    return QStringLiteral("Allow “") + name + QStringLiteral("” to use Larkspan's automations?");
}

// This text promises what run() does: a question for each read, and one for the first change over
// each connection. A change to those rules has to be made here and in the alert of askOne() too.
QString IntentBroker::approvalInformation(const QString& program)
{
    return QStringLiteral("It will be able to add text to your history, pause and resume recording and clear the "
                          "clipboard; Larkspan asks you before its first such change over each new connection. Each "
                          "time it wants to read your copied text or snippets, or copy an entry, Larkspan asks you "
                          "first. It never sees hidden secrets, pictures or files.\n\nOnly allow programs you set up "
                          "yourself. You can change or remove it any time in Larkspan's Settings.\n\n")
           + kHolderUnchecked + QStringLiteral("\n\nAsked from: ") + program;
}

void IntentBroker::perform(const IntentBusCall& busCall, Reply reply)
{
    reply = once(std::move(reply));
    if (!m_settings.apiEnabled()) {
        reply(failure(kTurnedOff));
        return;
    }
    // The ready-made phrases are the same for everyone and tell nothing about the history.
    if (busCall.method == kListShortcuts) {
        reply(shortcutList());
        return;
    }
    const std::optional<Intent> intent = intentFromMethod(busCall.method);
    if (!intent) {
        reply(failure(QStringLiteral("Larkspan doesn't know the request ") + busCall.method + QStringLiteral(".")));
        return;
    }
    // The waiter takes over the reply, so from here on the call is answered through it. Refusals
    // below go through refuse() and leave a log record; the early answers above leave none.
    Waiter waiter{callOf(*intent, busCall), busCall.method, std::move(reply), busCall.connection};
    // Whatever program the connection's process is now, it is not the one that connected: it is
    // neither named nor asked about.
    if (busCall.callerChanged) {
        refuse(QStringLiteral("Unknown program"), waiter,
               QStringLiteral("refused: the connection's process is not the one that opened it"), kProcessChanged);
        return;
    }
    // The origin, not the process id, is what grants, trust and the waiting time are keyed by, so
    // two processes with the same origin share them.
    const std::optional<QString> origin = m_identify ? m_identify(busCall.callerPid) : std::nullopt;
    if (!origin) {
        refuse(QStringLiteral("Unknown program"), waiter, QStringLiteral("refused: the calling program is unknown"),
               kUnknownCaller);
        return;
    }
    if (const std::optional<APIGrant> grant = grantFor(*origin)) {
        run(*grant, std::move(waiter));
        return;
    }
    // A program run from memory or from a deleted file is shown by its process's name.
    QString name = LocalAPIHandler::programName(*origin);
    // The name goes into the alert's title, the log and the grant; the program text is shown only
    // after "Asked from: ". The grant is still tied to the origin itself, however the program is
    // shown.
    QString program = *origin;
    if (UnixSocket::isFilelessPath(*origin)) {
        const QString process = m_processName ? m_processName(busCall.callerPid, *origin) : QString();
        name = process.isEmpty() ? QStringLiteral("an unnamed program") : process;
        program = QStringLiteral("the process “") + name + QStringLiteral("”, whose program is not a file on disk");
    }
    askApproval(*origin, name, program, std::move(waiter));
}

// Drops every expired grant, not just this program's, and writes the settings only when one went.
// Of several grants for one origin the first in the list counts. A grant without an origin is
// skipped, so callers may use the origin of the result without checking it.
std::optional<APIGrant> IntentBroker::grantFor(const QString& origin)
{
    const QDateTime now = m_clock.now();
    QList<APIGrant> grants = m_settings.apiGrants();
    const qsizetype before = grants.size();
    grants.removeIf([&](const APIGrant& g) { return g.isExpired(now); });
    if (grants.size() != before)
        m_settings.setApiGrants(grants);
    for (const APIGrant& grant : grants)
        if (grant.origin && *grant.origin == origin)
            return grant;
    return std::nullopt;
}

// The one place where a refusal is both logged and answered. It doesn't end the caller's work: the
// caller must return or go on to the next waiter, and not reply again.
void IntentBroker::refuse(const QString& tool, const Waiter& waiter, const QString& outcome, const QString& message)
{
    m_log.record(tool, waiter.method, outcome, m_clock.now());
    waiter.reply(failure(message));
}

// True means the waiter has been answered and the caller must stop. The time is compared with >=,
// so a program held back until 10:01:00 may be asked about again at exactly 10:01:00, and its
// entry is then removed.
bool IntentBroker::waitsItsTurn(const QString& origin, const QString& name, const Waiter& waiter)
{
    const auto held = m_heldBack.constFind(origin);
    if (held == m_heldBack.constEnd())
        return false;
    if (m_clock.now() >= *held) {
        m_heldBack.erase(held);
        return false;
    }
    refuse(name, waiter, QStringLiteral("refused: asked again too soon"),
           QStringLiteral("Larkspan asked you about ") + name
               + QStringLiteral(" a moment ago. Try again in a minute."));
    return true;
}

// Entries whose time has passed are cleared first, so programs that never come back don't pile up.
// A program already held back gets a new time counted from now.
void IntentBroker::holdBack(const QString& origin)
{
    const QDateTime now = m_clock.now();
    m_heldBack.removeIf([&](const auto& entry) { return entry.value() <= now; });
    m_heldBack.insert(origin, now.addSecs(kRetrySeconds));
}

// Questions are not queued: while one is open, a call that can't join it is refused at once. True
// means the waiter has been answered, as in waitsItsTurn().
bool IntentBroker::refuseWhileAsking(const QString& name, const Waiter& waiter)
{
    if (!m_question)
        return false;
    refuse(name, waiter, QStringLiteral("refused: another question was open"),
           QStringLiteral("Larkspan is already waiting for an answer about ") + m_question->name
               + QStringLiteral(". Try again in a moment."));
    return true;
}

// m_trustedOrder lists each key of m_trusted once, oldest first, and the two must change together.
// With a limit of 3 and A, B, C known, D pushes out A, whose next change is asked about again. A
// connection already known gets the new origin but keeps its place. One without a name is not
// remembered, since such connections could not be told apart.
void IntentBroker::trust(const QString& connection, const QString& origin)
{
    if (connection.isEmpty())
        return;
    if (!m_trusted.contains(connection)) {
        m_trustedOrder.append(connection);
        while (m_trustedOrder.size() > kMaxConnections)
            m_trusted.remove(m_trustedOrder.takeFirst());
    }
    m_trusted.insert(connection, origin);
}

// Both parts must match: a known connection now used by a program with another origin counts as
// new.
bool IntentBroker::isTrusted(const QString& connection, const QString& origin) const
{
    const auto found = m_trusted.constFind(connection);
    return !connection.isEmpty() && found != m_trusted.constEnd() && *found == origin;
}

void IntentBroker::askApproval(const QString& origin, const QString& name, const QString& program, Waiter waiter)
{
    // Only an approval question can be joined, since the answer to a question for one call covers
    // that call alone. An expired question is still in place while expire() answers its waiters; a
    // call added then would be dropped without an answer. Once kMaxWaiting calls wait, further
    // ones are refused below.
    if (m_question && !m_question->expired && !m_question->forOne && m_question->origin == origin
        && m_question->waiters.size() < kMaxWaiting) {
        // The same program asking again while its question is open waits for the same answer.
        m_question->waiters.append(std::move(waiter));
        return;
    }
    // Either check answers the waiter when it returns true, and the short circuit keeps the second
    // from answering it again.
    if (refuseWhileAsking(name, waiter) || waitsItsTurn(origin, name, waiter))
        return;
    Question& question = openQuestion(origin, name, false);
    question.waiters.append(std::move(waiter));
    // The id is copied because an answer destroys the question, and the reference with it. After
    // the prompt is shown, the question is reached only through m_question and this id.
    const quint64 id = question.id;
    QPointer<IntentBroker> self(this);

    Prompter::Alert alert;
    alert.style = Prompter::Alert::Style::warning;
    alert.message = approvalMessage(name);
    alert.informativeText = approvalInformation(program);
    alert.buttons = {QStringLiteral("Don't Allow"), QStringLiteral("Allow for 1 Hour"),
                     QStringLiteral("Allow for 30 Days")};
    // The same list builds the choice and reads the answer back, so a collection added or removed
    // meanwhile can't shift what the user picked.
    const QStringList collections = m_store.collections();
    // Reads are asked about every time anyway: no check box for it.
    Prompter::Choice choice = ClientApprovalPrompt::approvalChoice(collections);
    choice.checkBox.clear();
    Prompter::Close close =
        m_prompter.askWithChoiceClosable(alert, choice, [self, id, collections](const Prompter::Chosen& chosen) {
            if (self)
                self->approvalAnswered(id, ClientApprovalPrompt::approval(chosen, collections));
        });
    // If the question is already gone, or another has taken its place, the close function must not
    // be attached to that other one.
    if (m_question && m_question->id == id)
        m_question->close = std::move(close);
}

// Replaces whatever m_question holds, so callers must have passed refuseWhileAsking() first, or
// open waiters would be lost. Each question gets a fresh id, which keeps the timer and prompt of
// an earlier one from acting on it. The timer starts here, before the prompt is shown.
IntentBroker::Question& IntentBroker::openQuestion(const QString& origin, const QString& name, bool forOne)
{
    m_question = std::make_unique<Question>();
    m_question->id = ++m_lastQuestion;
    m_question->origin = origin;
    m_question->name = name;
    m_question->forOne = forOne;
    const quint64 id = m_question->id;
    m_question->timer = m_clock.singleShot(Clock::Duration(kPromptSeconds * 1000), this, [this, id] { expire(id); });
    return *m_question;
}

void IntentBroker::expire(quint64 id)
{
    if (!m_question || m_question->id != id || m_question->expired)
        return;
    Question* question = m_question.get();
    // The callers are told now, well inside the bus's own time limit, and the question goes with
    // their wait: a late answer can no longer be given, and the next caller can be asked.
    question->expired = true;
    const QString message = QStringLiteral("Nobody answered Larkspan's question about ") + question->name
                            + QStringLiteral(" in time. Try again.");
    for (const Waiter& waiter : std::exchange(question->waiters, {}))
        refuse(question->name, waiter, QStringLiteral("not answered in time"), message);
    holdBack(question->origin);
    // Taken out first because the reset destroys the question that holds it. The reset comes
    // before the call, so a callback set off by closing the prompt finds no question with its id.
    const Prompter::Close close = std::exchange(question->close, nullptr);
    m_question.reset();
    if (close)
        close();
}

// One answer settles all the waiters of the question. The question is moved out of m_question
// first, so a reply that leads to a new call can open the next question while this loop is still
// running over the old waiters.
void IntentBroker::approvalAnswered(quint64 id, std::optional<APIApproval> approval)
{
    if (!m_question || m_question->id != id)
        return;
    std::unique_ptr<Question> done = std::move(m_question);
    done->timer.cancel();
    if (done->expired) {
        m_log.record(done->name, QStringLiteral("approval"), QStringLiteral("answered too late, not honoured"),
                     m_clock.now());
        return;
    }
    if (!approval) {
        // Only a denial starts the waiting time here; the failures further down leave the program
        // free to ask again at once.
        holdBack(done->origin);
        for (const Waiter& waiter : done->waiters)
            refuse(done->name, waiter, QStringLiteral("denied"),
                   QStringLiteral("You chose not to allow ") + done->name + QStringLiteral("."));
        return;
    }
    // Sharing may have been switched off while the question was open.
    if (!m_settings.apiEnabled()) {
        for (const Waiter& waiter : done->waiters)
            waiter.reply(failure(kTurnedOff));
        return;
    }
    // The grant's token is never handed out: these callers are known by their program alone, and
    // the socket cannot use the grant.
    const std::optional<QString> token = APIGrant::makeToken();
    if (!token) {
        for (const Waiter& waiter : done->waiters)
            refuse(done->name, waiter, QStringLiteral("no grant could be made"),
                   QStringLiteral("Larkspan couldn't approve ") + done->name + QStringLiteral(". Try again."));
        return;
    }
    const QDateTime now = m_clock.now();
    APIGrant grant;
    grant.name = done->name;
    grant.tokenHash = APIGrant::hash(*token);
    grant.createdAt = now;
    // The lifetime is in seconds: 3600 becomes 3600000 ms. Thirty days come to 2592000000 ms, more
    // than a 32-bit int can hold, hence the 64-bit type.
    grant.expiresAt = now.addMSecs(qint64(approval->lifetime * 1000));
    grant.scope = approval->scope;
    grant.askEachTime = true; // for reads, always (see run())
    grant.origin = done->origin;
    QList<APIGrant> grants = m_settings.apiGrants();
    grants.append(grant);
    // Saved before the waiting calls run, because finish() looks the grant up in the settings by
    // its id to note when it was last used.
    m_settings.setApiGrants(grants);
    m_log.record(done->name, QStringLiteral("approval"), QStringLiteral("approved"), now);
    // The user's answer, given just now, was the answer for these calls and their connections too.
    for (Waiter& waiter : done->waiters) {
        trust(waiter.connection, done->origin);
        finish(grant, waiter);
    }
}

// Needs a grant with an origin, which grantFor() guarantees. finish() is reached directly in two
// cases only: a read while the history is locked, and a change over a trusted connection.
void IntentBroker::run(const APIGrant& grant, Waiter waiter)
{
    // A read never rests on the caller's process alone, whatever the grant says: the user is asked.
    // While the history is locked the intent refuses without a question.
    if (info(waiter.call.intent).readsHistory) {
        if (!m_intents.lockRefusal(true)) {
            askOne(grant, std::move(waiter), true);
            return;
        }
    } else if (!isTrusted(waiter.connection, *grant.origin)) {
        // Nor does the first change over a connection.
        askOne(grant, std::move(waiter), false);
        return;
    }
    finish(grant, waiter);
}

void IntentBroker::askOne(const APIGrant& grant, Waiter waiter, bool reads)
{
    if (refuseWhileAsking(grant.name, waiter) || waitsItsTurn(*grant.origin, grant.name, waiter))
        return;
    Question& question = openQuestion(*grant.origin, grant.name, true);
    // Put together before the next line moves the waiter away, after which its call can no longer
    // be read here.
    const QString what = QStringLiteral("“") + info(waiter.call.intent).title + QStringLiteral("”");
    question.waiters.append(std::move(waiter));
    const quint64 id = question.id;
    QPointer<IntentBroker> self(this);
    // The callback keeps the grant's id and not the grant, so that it has to fetch the present one
    // when the user answers.
    const QUuid grantId = grant.id;
    Prompter::Alert alert = ClientApprovalPrompt::readAlert(grant.name, what, 0);
    if (!reads) {
        alert.message = QStringLiteral("Let “") + grant.name + QStringLiteral("” use ") + what + QStringLiteral("?");
        alert.informativeText =
            QStringLiteral("Larkspan asks once for each connection a program opens to it. While this one lasts, the "
                           "program may add text to your history, pause and resume recording and clear the clipboard "
                           "without asking again.");
        alert.buttons = {QStringLiteral("Don't Allow"), QStringLiteral("Allow")};
    }
    alert.informativeText += QStringLiteral("\n\n") + kHolderUnchecked;
    // The question is taken out of m_question before anything is answered, as in
    // approvalAnswered(), and its timer is cancelled so that it can't expire as well.
    Prompter::Close close = m_prompter.askClosable(alert, [self, id, grantId, reads](int button) {
        if (!self || !self->m_question || self->m_question->id != id)
            return;
        std::unique_ptr<Question> done = std::move(self->m_question);
        done->timer.cancel();
        if (done->expired)
            return;
        // There is exactly one waiter: askApproval() lets no call join a question opened with
        // forOne.
        const Waiter& waiter = done->waiters.first();
        // For a change, 1 stands for the second of the two buttons set above, "Allow"; any other
        // number denies. For a read the alert's own helper decides, as it also made the buttons.
        if (!(reads ? ClientApprovalPrompt::readAllowed(button) : button == 1)) {
            self->holdBack(done->origin);
            self->refuse(done->name, waiter, QStringLiteral("denied"),
                         QStringLiteral("You chose not to let ") + done->name
                             + (reads ? QStringLiteral(" read that.") : QStringLiteral(" do that.")));
            return;
        }
        // Sharing and the grant are looked at again: either may have gone while the user was asked.
        if (!self->m_settings.apiEnabled()) {
            waiter.reply(failure(kTurnedOff));
            return;
        }
        const std::optional<APIGrant> current = self->grantFor(done->origin);
        // Comparing ids matters when the grant was removed and the program approved again
        // meanwhile: the origin matches, but this answer was given under the earlier grant.
        if (!current || current->id != grantId) {
            self->refuse(done->name, waiter, QStringLiteral("refused: the approval ran out"),
                         QStringLiteral("The approval of ") + done->name + QStringLiteral(" ran out. Try again."));
            return;
        }
        // Allowing a read covers that one call, so it must not open the connection to changes.
        if (!reads)
            self->trust(waiter.connection, done->origin);
        // The grant just fetched is used, so a scope changed while the question was open already
        // applies.
        self->finish(*current, waiter);
    });
    if (m_question && m_question->id == id)
        m_question->close = std::move(close);
}

// The last step of every allowed call; it checks neither grant nor trust, so callers must have
// done so. The time of use is written to the grant with this id in the settings, and a grant no
// longer listed there is not added back. An intent may still refuse, and the log tells the two
// results apart.
void IntentBroker::finish(const APIGrant& grant, const Waiter& waiter)
{
    const QDateTime now = m_clock.now();
    QList<APIGrant> grants = m_settings.apiGrants();
    for (APIGrant& g : grants)
        if (g.id == grant.id)
            g.lastUsed = now;
    m_settings.setApiGrants(grants);
    const IntentOutcome outcome = m_intents.perform(waiter.call, grant.scope);
    m_log.record(grant.name, waiter.method, outcome.error ? QStringLiteral("refused") : QStringLiteral("answered"),
                 now);
    waiter.reply(busReply(outcome));
}

} // namespace larkspan
