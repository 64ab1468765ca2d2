/*
 * Plays a demonstration from environment settings: after a start delay it may seed paste records,
 * then runs one action, then may send a search query. Control passes along as a continuation:
 * runSteps hands finish to runAction, and an action that has to wait carries that function through
 * its timer or future and calls it when done, while the short ones return and let runAction call
 * it. finish therefore comes last, clears the running flag and emits finished. The waits share one
 * timer handle, which works because the steps follow one another.
 */
#include "demo/DemoScript.h"

#include "base/ContinueOn.h"
#include "connector/ProposalQueue.h"
#include "demo/DemoData.h"
#include "demo/DemoEvents.h"
#include "pasting/PasteContext.h"
#include "pasting/PasteStats.h"
#include "pictures/PictureReader.h"
#include "privacy/SensitiveDetector.h"
#include "search/MeaningIndex.h"
#include "settings/AppSettings.h"
#include "store/ClipboardStore.h"

#include <QFuture>

namespace larkspan {

namespace {

// A variable that is set but empty gives an empty string, not nullopt. An empty
// LARKSPAN_DEMO_QUERY therefore still starts the script and sends an empty query at the end.
std::optional<QString> variable(const char* name)
{
    if (!qEnvironmentVariableIsSet(name))
        return std::nullopt;
    return qEnvironmentVariable(name);
}

const QStringList austinLines = {QStringLiteral("Booking confirmed"), QStringLiteral("Flight UA 517 to Austin"),
                                 QStringLiteral("Seat 22A · Gate C3")};

} // namespace

DemoScript::Environment DemoScript::Environment::fromProcess()
{
    Environment environment;
    environment.action = variable("LARKSPAN_DEMO_ACTION");
    environment.suggest = qgetenv("LARKSPAN_DEMO_SUGGEST") == "1";
    environment.query = variable("LARKSPAN_DEMO_QUERY");
    if (qEnvironmentVariableIsSet("LARKSPAN_DEMO_STRESS_SECONDS"))
        environment.stressSeconds = qgetenv("LARKSPAN_DEMO_STRESS_SECONDS");
    environment.secondLook = variable("LARKSPAN_DEMO_SECONDLOOK");
    environment.secondLookText = variable("LARKSPAN_DEMO_SECONDLOOK_TEXT");
    return environment;
}

DemoScript::DemoScript(Services services, Environment environment, QObject* parent)
    : QObject(parent), m_services(std::move(services)), m_environment(std::move(environment))
{ }

DemoScript::~DemoScript() = default;

// m_started is not reset when the script ends, so a second call returns false even after finished.
bool DemoScript::start()
{
    if (m_started || (!m_environment.action && !m_environment.suggest && !m_environment.query))
        return false;
    m_started = true;
    m_running = true;
    wait(startDelayMs, [this] { runSteps(); });
    return true;
}

// Overwrites the handle of the previous wait, so a step may ask for a new one only once the last
// has fired.
void DemoScript::wait(int ms, std::function<void()> next)
{
    m_wait = m_services.clock.singleShot(Clock::Duration(ms), this, std::move(next));
}

void DemoScript::runSteps()
{
    if (m_environment.suggest)
        seedSuggestions();
    runAction(m_environment.action.value_or(QString()), [this] { finish(); });
}

// The query goes out before m_running is cleared: receivers connected directly still see
// isRunning() as true, and finished follows once the query has been sent.
void DemoScript::finish()
{
    if (m_environment.query)
        Q_EMIT m_services.events.drive(*m_environment.query);
    m_running = false;
    Q_EMIT finished();
}

// Makes the terminal the current application first, because the records below are filed under that
// same id. position counts usable entries, not list places, so skipped pictures, files, secrets
// and empty texts use up none of the three. With three usable entries twelve records result (3 + 4
// + 5); k = 0 is dated now, k = 2 two days back.
void DemoScript::seedSuggestions()
{
    m_services.pasteContext.update(RunningApp{0, 0, terminalApp, QStringLiteral("Terminal")});
    const QDateTime now = m_services.clock.now();
    int position = 0;
    for (const ClipItem& item : m_services.store.items()) {
        if (position == 3)
            break;
        if (item.imageHash() || item.fileURLs() || item.sensitiveReason() || item.text.isEmpty())
            continue;
        // The first usable entry gets three pastes on the last three days, the next four, then five.
        for (int k = 0; k < position + 3; ++k)
            m_services.pasteStats.record(item.id, terminalApp, now.addSecs(-k * daySeconds));
        ++position;
    }
}

// Each branch must lead to exactly one call of next: those that return have passed it on, the
// others reach the call at the end. A second call would emit finished twice, a lost one would
// leave isRunning() true. An unknown or empty action matches nothing and goes straight to next.
void DemoScript::runAction(const QString& action, std::function<void()> next)
{
    if (action == QLatin1String("offer")) {
        offer();
    } else if (action == QLatin1String("stress")) {
        const double seconds = DemoData::stressSeconds(m_environment.stressSeconds, m_services.log);
        m_stress = std::make_unique<DemoStress>(
            DemoStress::Services{m_services.store, m_services.settings, m_services.events, m_services.clock,
                                 m_services.meaningIndex, m_services.stressReportPath});
        m_stress->run(seconds, [next](const DemoStress::Report&) { next(); });
        return;
    } else if (action == QLatin1String("type")) {
        Q_EMIT m_services.events.typeOut(typedText);
    } else if (action == QLatin1String("similar")) {
        similar(indexChecks, std::move(next));
        return;
    } else if (action == QLatin1String("similarpicture")) {
        similarPicture();
    } else if (action == QLatin1String("picture")) {
        picture(std::move(next));
        return;
    } else if (action == QLatin1String("propose")) {
        propose(false);
    } else if (action == QLatin1String("proposesnippet")) {
        propose(true);
    } else if (action == QLatin1String("secondlook")) {
        secondLook(std::move(next));
        return;
    } else if (action == QLatin1String("secret")) {
        secret(std::move(next));
        return;
    } else if (action == QLatin1String("delete")) {
        deleteFirstUnpinned();
    } else if (action == QLatin1String("clear")) {
        m_services.store.clear();
    }
    next();
}

void DemoScript::offer()
{
    ClipboardStore& store = m_services.store;
    for (const ClipItem& item : store.items()) {
        if (!item.text.startsWith(QLatin1String("Thanks for reaching out")))
            continue;
        const QDateTime now = m_services.clock.now();
        for (int k = 0; k < 4; ++k)
            m_services.pasteStats.record(item.id, mailApp, now.addSecs(-k * daySeconds));
        // The window reads the paste records again with the history and offers the snippet.
        Q_EMIT store.itemsChanged();
        // Leaving right after the signal keeps the loop from going on over a list that its
        // receivers may have changed.
        return;
    }
}

// Polls with the number of checks left as its state: 80 checks, 500 ms apart, make about 40
// seconds at the longest. After that it goes on whether or not the index is ready, so a missing
// index costs the full wait but does not stop the script.
void DemoScript::similar(int checksLeft, std::function<void()> next)
{
    // Waits while the meaning index works or holds nothing yet; an idle index with vectors lets
    // every remaining check pass at once.
    const MeaningIndex* index = m_services.meaningIndex;
    const bool ready = index && !index->isWorking() && index->entryCount() > 0;
    if (checksLeft > 0 && !ready) {
        wait(indexCheckMs,
             [this, checksLeft, next = std::move(next)]() mutable { similar(checksLeft - 1, std::move(next)); });
        return;
    }
    if (m_services.store.count() > 0)
        Q_EMIT m_services.events.findSimilar(m_services.store.at(0).id);
    next();
}

std::optional<QUuid> DemoScript::addPicture(const QStringList& lines, const QString& app)
{
    const std::optional<QByteArray> png = DemoData::demoPicture(lines);
    if (!png)
        return std::nullopt;
    return m_services.store.addPicture(*png, app, std::nullopt);
}

void DemoScript::similarPicture()
{
    // The other system's stock animal photograph has no counterpart on this desktop: the two
    // booking pictures are the whole set.
    addPicture(austinLines, QStringLiteral("Safari"));
    addPicture(DemoData::denverBooking(), QStringLiteral("Safari"));
    for (const ClipItem& item : m_services.store.items()) {
        if (item.imageHash() && item.sourceApp() == QStringLiteral("Safari")) {
            Q_EMIT m_services.events.findSimilar(item.id);
            return;
        }
    }
}

void DemoScript::picture(std::function<void()> next)
{
    addPicture(DemoData::denverBooking(), QStringLiteral("Safari"));
    if (!m_services.pictureReader) {
        next();
        return;
    }
    // next runs once the reader's future has finished, so the closing query is sent after the text
    // reading, not during it.
    continueOn(this, m_services.pictureReader->readTextInPictures(), [next = std::move(next)] { next(); });
}

void DemoScript::propose(bool snippet)
{
    const QDateTime now = m_services.clock.now();
    if (snippet) {
        m_services.proposals.propose(QStringLiteral("Best,\nSam Rivera\nNorthwind Labs · sam.r@northwind.test"),
                                     QStringLiteral("Your email sign-off"), QStringLiteral("Claude"),
                                     ProposalQueue::Kind::snippet, std::nullopt, QStringLiteral(";sig"), now);
        return;
    }
    m_services.proposals.propose(
        QStringLiteral("Hi Dana,\n\nThanks for handling invoice 1042 so quickly. The corrected total matches our "
                       "records, so please go ahead with it.\n\nBest,\nSam Lewis"),
        QStringLiteral("Reply to Dana, re: invoice 1042"), QStringLiteral("Claude"), ProposalQueue::Kind::entry,
        QStringLiteral("Replies"), std::nullopt, now);
}

void DemoScript::secondLook(std::function<void()> next)
{
    const QString text = m_environment.secondLookText.value_or(secondLookSample);
    m_services.store.copyText(text);
    Q_EMIT m_services.events.offerSecondLook(text);
    if (!m_environment.secondLook) {
        next();
        return;
    }
    // Exactly "translate" selects translation; another value, "Translate" or an empty one
    // included, gives explain.
    const DemoEvents::SecondLookKind kind = *m_environment.secondLook == QLatin1String("translate")
                                                ? DemoEvents::SecondLookKind::translate
                                                : DemoEvents::SecondLookKind::explain;
    wait(secondLookDelayMs, [this, kind, text, next = std::move(next)] {
        Q_EMIT m_services.events.openSecondLook(kind, text);
        next();
    });
}

void DemoScript::secret(std::function<void()> next)
{
    ClipboardStore& store = m_services.store;
    QList<ClipItem> secrets;
    // Matching entries are collected first and deleted afterwards, because deleting inside this
    // loop would change the list being walked.
    for (const ClipItem& item : store.items())
        if (item.sensitiveReason())
            secrets << item;
    for (const ClipItem& item : secrets)
        store.deleteItem(item);
    // Comes after the deletions so that the undo state they leave is wiped too.
    store.wipeUndo();

    ClipItem item = ClipItem::create(secretText, m_services.clock.now());
    item.setSourceApp(QStringLiteral("Terminal"));
    item.setSourceBundleID(terminalApp);
    if (const auto reason = SensitiveDetector::detect(secretText, terminalApp)) {
        if (DemoData::keepSecret(item, *reason, m_services.settings.sensitiveMode()))
            store.insert(std::move(item));
    } else {
        store.insert(std::move(item));
    }
    // The wait of 121 seconds runs even when nothing was inserted. purgeExpired comes before next,
    // so the closing query meets the store after the purge.
    wait(secretWaitMs, [this, next = std::move(next)] {
        m_services.store.purgeExpired();
        next();
    });
}

void DemoScript::deleteFirstUnpinned()
{
    for (const ClipItem& item : m_services.store.items()) {
        if (!item.pinned) {
            // Passes a copy, because item refers into the list that deleteItem changes, and
            // returns before the loop would step on over it.
            m_services.store.deleteItem(ClipItem(item));
            return;
        }
    }
}

} // namespace larkspan
