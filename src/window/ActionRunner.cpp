/*
 * Runs the actions a user asks for on clipboard entries, such as reading text or QR codes,
 * covering details in pictures and asking the model, and holds the result card and error line that
 * come of them. Each starter wraps its work in a job for perform(), which clears the card and the
 * error, starts the job under a time limit and hands the outcome to apply(). Slow work goes
 * through background() to the thread pool, and its second step, which changes the store or
 * clipboard, runs back on the main thread. What a pool thread needs is therefore captured before
 * it starts.
 */
#include "window/ActionRunner.h"

#include "base/ContinueOn.h"
#include "ai/AIActions.h"
#include "ai/AIService.h"
#include "ai/AskClipboard.h"
#include "ai/SecondLook.h"
#include "base/Timeout.h"
#include "pasting/SafePasteEvents.h"
#include "pictures/FileText.h"
#include "pictures/QRCode.h"
#include "pictures/Redactor.h"
#include "platform/BarcodeReader.h"
#include "platform/ReaderFailure.h"
#include "platform/TextRecognizer.h"
#include "privacy/PlaceholderMap.h"
#include "search/MeaningIndex.h"
#include "store/ClipboardStore.h"
#include "settings/AppSettings.h"
#include "window/WindowList.h"
#include "window/WindowQuery.h"
#include "window/WindowServices.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace larkspan {

namespace {

using Outcome = std::optional<ActionOutcome>;

// Runs `work` (which may throw) on the thread pool and hands its value, or the sentence of its
// failure, to `then` on the main thread. Failures travel as sentences: the pool does not carry every
// kind of exception across.
template <typename T, typename Work, typename Then>
ClipboardActions::Job background(QObject* context, Work work, Then then)
{
    using Done = std::pair<std::optional<T>, QString>;
    // Exactly one half of the pair tells the story: a value with an empty sentence, or no value
    // with the sentence of the failure. `then` tests the first half, since a value may itself be
    // empty, like the text of a blank file.
    QFuture<Done> running = QtConcurrent::run([work = std::move(work)]() -> Done {
        try {
            return {work(), QString()};
        } catch (...) {
            return {std::nullopt, ClipboardActions::describe(std::current_exception())};
        }
    });
    return continueOn(context, running,
                      [then = std::move(then)](Done done) mutable -> Outcome { return then(std::move(done)); });
}

// Puts the number before the right noun: 1 gives "1 item", while 0 and 3 give "0 items" and "3
// items".
QString counted(int count, const QString& one, const QString& many)
{
    return QString::number(count) + QLatin1Char(' ') + (count == 1 ? one : many);
}

} // namespace

ActionRunner::ActionRunner(Services services, QObject* parent) : QObject(parent), m_services(std::move(services))
{
    m_ai = m_services.ai;
    // From here on m_ai is not null, which the other methods rely on. A service handed in stays
    // its owner's; one made here belongs to the runner.
    if (!m_ai) {
        m_ownAI = std::make_unique<AIService>(nullptr, m_services.clock);
        m_ai = m_ownAI.get();
    }
    // canAsk() is worked out from the model and the typed query, so a change of either is
    // announced with the same signal.
    connect(m_ai, &AIService::availabilityChanged, this, &ActionRunner::canAskChanged);
    connect(m_ai, &AIService::isWorkingChanged, this, &ActionRunner::isWorkingChanged);
    connect(&m_services.query, &WindowQuery::queryChanged, this, &ActionRunner::canAskChanged);
    // Only a change of the request is taken up: one left from before the window was made is not.
    m_secondLook = m_services.secondLook;
    if (m_secondLook)
        connect(m_secondLook, &SecondLook::requestChanged, this, &ActionRunner::takeSecondLook);
}

ActionRunner::~ActionRunner() = default;

QString ActionRunner::noRecognizerSentence()
{
    return QStringLiteral("Text in pictures can't be read on this computer.");
}

QString ActionRunner::noBarcodeReaderSentence()
{
    return QStringLiteral("QR codes can't be read on this computer.");
}

QString ActionRunner::noPictureSentence()
{
    return QStringLiteral("No text was found in that picture.");
}

QString ActionRunner::noQRCodeSentence()
{
    return QStringLiteral("No QR code found in that picture.");
}

QString ActionRunner::cannotMakeQRSentence()
{
    return QStringLiteral("Couldn't make a QR code from that.");
}

QString ActionRunner::notReadAgainSentence()
{
    return QStringLiteral("Reading that file stopped Larkspan's reader before, so it isn't read again. Copy the "
                          "file again to try once more.");
}

QString ActionRunner::nothingSensitiveSentence()
{
    return QStringLiteral("Nothing sensitive found in that picture.");
}

QString ActionRunner::qrReadyText()
{
    return QStringLiteral(
        "The code is on your clipboard and in your history. Paste it, or point a phone camera at it.");
}

QString ActionRunner::newPictureText()
{
    return QStringLiteral("The new picture is on your clipboard and in your history.");
}

// An empty function stands for "no recognizer", and the jobs test it before they use it. They take
// it by value, so the pool thread does not read m_tools.
TextRecognition::Perform ActionRunner::recognition() const
{
    return m_tools.recognizer ? TextRecognition::with(*m_tools.recognizer) : TextRecognition::Perform();
}

// Builds a new set of actions over the current services for each job.
ClipboardActions ActionRunner::makeActions() const
{
    QPointer<MeaningIndex> index(m_services.meaning);
    std::shared_ptr<const Retriever> retriever = m_services.retriever;
    return ClipboardActions(ClipboardActions::Services{m_services.store, *m_ai, retriever,
                                                       [index]() -> std::optional<MeaningSnapshot> {
                                                           // The index may be deleted before a job asks for its
                                                           // snapshot. The guarded pointer is then null, and
                                                           // the job goes on without one.
                                                           if (!index)
                                                               return std::nullopt;
                                                           return index->snapshot();
                                                       },
                                                       m_services.words});
}

bool ActionRunner::isWorking() const
{
    return m_ai->isWorking();
}

// --- The runner ----------------------------------------------------------------------------------

quint64 ActionRunner::perform(Job job, std::optional<QUuid> entry)
{
    // Numbers the jobs from 1 in the order they were started; the caller gets the number back.
    const quint64 generation = ++m_generation;
    setErrorMessage(std::nullopt);
    setResult(std::nullopt);
    m_resultEntry.reset();
    m_errorEntry.reset();
    // Sent even when there was no card to clear, so listeners hear of every start.
    Q_EMIT resultChanged();
    // Local to this call, and the job gets it by reference. A step that runs after the job has
    // returned must hold its own copy, as those of redact() and makeQR() do.
    ClipboardActions actions = makeActions();
    ClipboardActions::Job work;
    try {
        // An empty job counts as one with no outcome: the old card and error are cleared and
        // nothing takes their place.
        work = job ? job(actions) : ClipboardActions::ready(std::nullopt);
    } catch (...) {
        // A job that throws while it starts takes the same road as one that fails later, so its
        // sentence also reaches apply() from the continuation below.
        work = ClipboardActions::ready(ActionOutcome::failed(ClipboardActions::describe(std::current_exception())));
    }
    // Whatever the job is, the window waits for it no longer than for the model.
    QFuture<Outcome> limited = Timeout::run<Outcome>(
        AIService::timeLimitSeconds, AIService::timeoutSentence(), [work] { return work; }, m_services.clock);
    continueOn(this, limited, [this, generation, entry](QFuture<Outcome> done) {
        Outcome outcome;
        try {
            // result() throws again whatever exception the future holds, so a failure on the way
            // becomes an error line here instead of leaving the continuation.
            outcome = done.result();
        } catch (...) {
            outcome = ActionOutcome::failed(ClipboardActions::describe(std::current_exception()));
        }
        apply(generation, entry, outcome);
    });
    return generation;
}

// Shows a result as the card, or a failure as the error line. `entry` is the one perform() was
// given, and the outcome is tied to it.
void ActionRunner::apply(quint64 generation, std::optional<QUuid> entry, const std::optional<ActionOutcome>& outcome)
{
    // Jobs are not serialised: whichever ends last shows its outcome, also when a newer job was
    // started meanwhile, so a card and an error line of two jobs may show together.
    Q_UNUSED(generation);
    // No outcome means there is nothing to say, as when redact() finds no picture in the entry.
    // perform() has already cleared the card and the error.
    if (!outcome)
        return;
    // The entry was deleted while the job ran: nothing about it is shown any more.
    if (entry && !m_services.store.item(*entry))
        return;
    if (outcome->result) {
        const AIResult& r = *outcome->result;
        // Set before the card, so that whoever hears resultChanged already reads the matching
        // entry.
        m_resultEntry = entry;
        // The last field repeats the text only for a result with restored details. pasteResult()
        // takes its presence as the sign that masking must be skipped.
        setResult(
            ActionResult{r.title, r.text, r.pasteable, r.unmasked ? std::optional<QString>(r.text) : std::nullopt});
        // setResult() stays silent when the new card equals the old one, yet the entry may differ:
        // two overlapping jobs may read the same text from two pictures. This signal makes the
        // change of entry known.
        Q_EMIT resultChanged();
    } else {
        m_errorEntry = entry;
        setErrorMessage(outcome->failure);
    }
}

// --- Job starters --------------------------------------------------------------------------------

void ActionRunner::readFileText(const QString& path, std::optional<QUuid> entry)
{
    // Copied out of m_tools on the main thread, because the closures below use them on a pool
    // thread.
    TextRecognition::Perform recognize = recognition();
    DocumentReader* documents = m_tools.documents;
    perform(
        [this, path, recognize, documents, entry](ClipboardActions&) -> ClipboardActions::Job {
            ClipboardStore* store = &m_services.store;
            // A file whose reading ended the reader is not read again (until it is copied again).
            if (const auto item = entry ? store->item(*entry) : std::nullopt; item && item->readFailure())
                return ClipboardActions::ready(ActionOutcome::failed(notReadAgainSentence(), entry));
            // Pictures and scanned pages are read with the recognizer, on the reading thread.
            FileText::Recognize ocr = [recognize](const QByteArray& picture) -> QString {
                // Thrown when a picture has to be read, not checked beforehand, so a file that
                // needs no recognizer is still read without one. background() turns it into the
                // sentence shown.
                if (!recognize)
                    throw FileText::Failure(noRecognizerSentence());
                return TextRecognition::joined(TextRecognition::observations(
                    picture, true, AIService::pictureTimeLimitSeconds, WorkPriority::userInitiated, recognize));
            };
            // How reading the file ended the reader process, if it did (written on the pool thread,
            // read once the work is done).
            auto ended = std::make_shared<QString>();
            return background<QString>(
                this,
                [path, ocr, documents, ended] {
                    try {
                        return FileText::extract(path, ocr, documents);
                    } catch (const ReaderFailure& failure) {
                        // Other failures leave `ended` empty, so nothing is recorded against the
                        // entry and the file can be tried again.
                        if (failure.isFinal())
                            *ended = failure.reason();
                        // Thrown on so that background() still makes the sentence; `ended` carries
                        // just the reason, beside it.
                        throw;
                    } catch (const TextRecognition::TimedOut&) {
                        *ended = ReaderFailure(ReaderFailure::Kind::timedOut).reason();
                        // Running out of time in the recognizer is recorded without asking whether
                        // it is final, and then reported like the failure above.
                        throw;
                    }
                },
                [store, entry, ended](std::pair<std::optional<QString>, QString> done) -> Outcome {
                    if (!done.first) {
                        // Back on the main thread, the reason is stored with the entry, where the
                        // check at the start of this job looks for it. A path without an entry has
                        // nowhere to keep it.
                        if (entry && !ended->isEmpty())
                            store->setReadFailure(*entry, *ended);
                        return ActionOutcome::failed(done.second, entry);
                    }
                    store->copyText(*done.first);
                    return ActionOutcome::success(AIResult{QStringLiteral("Text from file"), *done.first, true, false},
                                                  entry);
                });
        },
        entry);
}

// The text is fetched within the call, and ready() only wraps the finished outcome, so no pool
// thread takes part.
void ActionRunner::copyPictureText(const ClipItem& entry)
{
    perform([entry](ClipboardActions& actions) { return ClipboardActions::ready(actions.copyPictureText(entry)); },
            entry.id);
}

void ActionRunner::redact(const ClipItem& entry)
{
    TextRecognition::Perform recognize = recognition();
    perform(
        [this, entry, recognize](ClipboardActions& actions) -> ClipboardActions::Job {
            // Fetched while the job starts, on the main thread; the pool thread gets the bytes and
            // not the entry's store.
            const std::optional<QByteArray> picture = actions.picture(entry);
            // An entry without a picture ends quietly, with neither a card nor an error.
            if (!picture)
                return ClipboardActions::ready(std::nullopt);
            if (!recognize)
                return ClipboardActions::ready(ActionOutcome::failed(noRecognizerSentence(), entry.id));
            // The second step holds its own copy of the actions, since it runs after perform() has
            // returned, and is mutable because putting a picture changes that copy's state or
            // calls a non-const method.
            return background<Redactor::Result>(
                this, [picture = *picture, recognize] { return Redactor::redact(picture, recognize); },
                [actions, id = entry.id](std::pair<std::optional<Redactor::Result>, QString> done) mutable -> Outcome {
                    if (!done.first)
                        return ActionOutcome::failed(done.second, id);
                    // With nothing covered the new picture would be no different in what it shows,
                    // so it is not put on the clipboard and the user is told instead.
                    if (done.first->count < 1)
                        return ActionOutcome::failed(nothingSensitiveSentence(), id);
                    actions.putPicture(done.first->png);
                    // The title counts what was covered: 1 gives "Hid 1 item" and 3 gives "Hid 3
                    // items".
                    return ActionOutcome::success(
                        AIResult{QStringLiteral("Hid ")
                                     + counted(done.first->count, QStringLiteral("item"), QStringLiteral("items")),
                                 QStringLiteral("Emails, numbers and keys are covered. The new picture is on your "
                                                "clipboard and in your history. Check it before you share it."),
                                 false, false},
                        id);
                });
        },
        entry.id);
}

void ActionRunner::readQR(const ClipItem& entry)
{
    // Held as a plain pointer and used on the pool thread, so the reader must live until the work
    // there has ended.
    BarcodeReader* reader = m_tools.barcodes;
    perform(
        [this, entry, reader](ClipboardActions& actions) -> ClipboardActions::Job {
            const std::optional<QByteArray> picture = actions.picture(entry);
            if (!picture)
                return ClipboardActions::ready(std::nullopt);
            if (!reader)
                return ClipboardActions::ready(ActionOutcome::failed(noBarcodeReaderSentence(), entry.id));
            ClipboardStore* store = &m_services.store;
            return background<QStringList>(
                this, [picture = *picture, reader] { return QRCode::read(picture, *reader); },
                [store, id = entry.id](std::pair<std::optional<QStringList>, QString> done) -> Outcome {
                    if (!done.first)
                        return ActionOutcome::failed(done.second, id);
                    // A picture that was read but holds no code gives an empty list, which is kept
                    // apart from a reading that failed with a sentence of its own.
                    if (done.first->isEmpty())
                        return ActionOutcome::failed(noQRCodeSentence(), id);
                    // Several codes become one text with a line for each, so codes "a" and "b" are
                    // copied together as "a", a line break and "b".
                    const QString text = done.first->join(u'\n');
                    store->copyText(text);
                    return ActionOutcome::success(AIResult{QStringLiteral("QR code"), text, true, false}, id);
                });
        },
        entry.id);
}

void ActionRunner::makeQR(const QString& text, std::optional<QUuid> entry)
{
    QRCodeEncoder* encoder = m_tools.qrEncoder;
    perform(
        [this, text, encoder, entry](ClipboardActions& actions) -> ClipboardActions::Job {
            if (!encoder)
                return ClipboardActions::ready(ActionOutcome::failed(cannotMakeQRSentence(), entry));
            return background<QByteArray>(
                this,
                [text, encoder]() -> QByteArray {
                    const std::optional<QByteArray> png = QRCode::png(text, qrSide, *encoder);
                    // An encoder that gives no picture is passed on as empty bytes. The next step
                    // treats that like an exception and shows one sentence for both.
                    return png.value_or(QByteArray());
                },
                [actions, entry](std::pair<std::optional<QByteArray>, QString> done) mutable -> Outcome {
                    if (!done.first || done.first->isEmpty())
                        return ActionOutcome::failed(cannotMakeQRSentence(), entry);
                    // Reached only with a picture in hand, so a failed encoding leaves the
                    // clipboard as it was.
                    actions.putPicture(*done.first);
                    return ActionOutcome::success(
                        AIResult{QStringLiteral("QR code ready"), qrReadyText(), false, false}, entry);
                });
        },
        entry);
}

void ActionRunner::restorePlaceholders(const ClipItem& entry)
{
    PlaceholderMap* map = m_placeholders;
    // Returns before perform(), so without a map the card and error on show stay as they are.
    if (!map)
        return;
    SafePasteEvents* events = m_services.safePasteEvents;
    perform(
        [entry, map, events](ClipboardActions& actions) -> ClipboardActions::Job {
            // Without the paste road's events the next paste would mask the restored text again.
            SafePasteEvents unheard;
            // The call needs an object to signal through. When the services have none, `unheard`
            // takes that place and lasts until the call has returned its outcome.
            return ClipboardActions::ready(actions.restorePlaceholders(entry, *map, events ? *events : unheard));
        },
        entry.id);
}

// The tool's call returns a job, not a finished outcome, so it may end later and falls under the
// time limit of perform().
void ActionRunner::runImageTool(const ClipItem& entry, const QString& done, PictureTool tool)
{
    perform([entry, done, tool](ClipboardActions& actions) { return actions.runImageTool(entry, done, tool); },
            entry.id);
}

// `inHistory` tells whether the store knows the entry. For one it does not, no id is passed on, as
// apply() would find it missing, take it for deleted and drop the outcome.
void ActionRunner::run(const AIActionItem& action, const ClipItem& entry, bool inHistory)
{
    perform([action, entry](ClipboardActions& actions) { return actions.run(action, entry); },
            inHistory ? std::optional<QUuid>(entry.id) : std::nullopt);
}

void ActionRunner::runAction(const QString& entryId, const QString& actionId)
{
    const std::optional<ClipItem> entry = m_services.store.item(QUuid(entryId));
    // Secrets and files are turned away before any action is looked up, so neither reaches the
    // model by this road.
    if (!entry || entry->kind() == ClipKind::secret || entry->kind() == ClipKind::file)
        return;
    // The list depends on whether the entry is a picture. An id that is not in it starts nothing
    // and leaves the card alone.
    for (const AIActionItem& action : AIActions::actions(m_services.settings, entry->kind() == ClipKind::image)) {
        if (action.id == actionId) {
            run(action, *entry);
            return;
        }
    }
}

// --- The result card -----------------------------------------------------------------------------

void ActionRunner::setResult(const std::optional<ActionResult>& result)
{
    // Done before the comparison, so clearing forgets the entry even when there was no card.
    if (!result)
        m_resultEntry.reset();
    if (m_result == result)
        return;
    m_result = result;
    Q_EMIT resultChanged();
}

void ActionRunner::setErrorMessage(const std::optional<QString>& message)
{
    // As with the card, the entry is forgotten before the comparison can return early.
    if (!message)
        m_errorEntry.reset();
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    Q_EMIT errorMessageChanged();
}

void ActionRunner::setErrorMessageText(const QString& text)
{
    // An empty text stands for "no error", so setting it clears the line and its entry.
    setErrorMessage(text.isEmpty() ? std::nullopt : std::optional<QString>(text));
}

bool ActionRunner::resultPasteable() const
{
    return m_result && m_result->pasteable;
}

QString ActionRunner::resultEntryText() const
{
    // Empty when the card belongs to no entry, as after ask(). The form without braces is one that
    // runAction() can turn back into an id.
    return m_resultEntry ? m_resultEntry->toString(QUuid::WithoutBraces) : QString();
}

void ActionRunner::pasteResult()
{
    // A copy, because the signal and the paste below may lead to the card being replaced or
    // dismissed while its text is still needed.
    const std::optional<ActionResult> result = m_result;
    if (!result)
        return;
    // Restored details go out once as they are, without Safe Paste masking them again.
    if (result->unmasked)
        if (SafePasteEvents* events = m_services.safePasteEvents)
            Q_EMIT events->skipNext(result->text);
    // Made for this paste alone, with the time of the runner's clock. The signal above has to be
    // out before select() starts the paste it is meant for.
    const ClipItem made = ClipItem::create(result->text, m_services.clock.now());
    (void)m_services.pasteRoad.select(made);
}

void ActionRunner::copyResult()
{
    if (const std::optional<ActionResult> result = m_result)
        m_services.store.copyText(result->text);
}

// Takes away the card and its entry but not the error line. A job still running is not stopped,
// and its outcome may bring up a new card.
void ActionRunner::dismissResult()
{
    setResult(std::nullopt);
}

// --- Asking and the second look ------------------------------------------------------------------

bool ActionRunner::canAsk() const
{
    return ClipboardActions::canAsk(m_services.query.query(), *m_ai);
}

void ActionRunner::ask()
{
    // The query and the selection are taken as they are now, so typing on or moving the selection
    // does not change the question.
    const QString typed = m_services.query.query().trimmed();
    const std::optional<ClipItem> selected = m_services.list.selectedItem();
    // No entry is named, so the answer is shown even if the selected entry is deleted meanwhile.
    perform([typed, selected](ClipboardActions& actions) { return actions.ask(typed, selected); });
}

void ActionRunner::takeSecondLook()
{
    if (!m_secondLook)
        return;
    // The signal only says that something changed; the request itself is taken here. Without one,
    // no job starts and the card stays.
    const std::optional<SecondLook::Request> request = m_secondLook->take();
    if (!request)
        return;
    // There is no translation panel here: a translation comes from the model like an explanation.
    const auto [action, entry] = SecondLook::job(*request, m_services.clock.now(), m_locale);
    // Passed as not in the history, so the outcome is shown without looking the entry up in the
    // store.
    run(action, entry, false);
}

} // namespace larkspan
