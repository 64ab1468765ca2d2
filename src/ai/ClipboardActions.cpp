/*
 * Runs model requests, picture readings and picture transforms, and turns their endings into
 * outcomes for the window. Each job copies the entry or history data it needs, waits on a future,
 * and resumes through continueOn() with callbacks that capture values or service pointers instead
 * of this object. Errors caught on the way become sentences through describe(). A question takes
 * the longest path: it is ranked on a worker thread, written as a prompt, then passed to the
 * model. New text reaches the clipboard through the store, new pictures through writePicture().
 */
#include "ai/ClipboardActions.h"

#include "ai/AIService.h"
#include "ai/AskClipboard.h"
#include "base/ContinueOn.h"
#include "pasting/SafePasteEvents.h"
#include "platform/Pasteboard.h"
#include "privacy/PlaceholderMap.h"
#include "search/HybridSearch.h"
#include "search/Retriever.h"
#include "search/SmartSearch.h"
#include "store/ClipboardStore.h"

#include <QtConcurrentRun>

namespace larkspan {

namespace {

using Outcome = std::optional<ActionOutcome>;

QString plural(int count, const QString& one, const QString& many)
{
    return QString::number(count) + QLatin1Char(' ') + (count == 1 ? one : many);
}

} // namespace

ClipboardActions::Job ClipboardActions::ready(Outcome outcome)
{
    return QtFuture::makeReadyFuture(std::move(outcome));
}

// Rethrows to recover the error's type. `error` must not be null; the callers here pass
// current_exception() from inside a handler, where it is set.
QString ClipboardActions::describe(const std::exception_ptr& error)
{
    try {
        // Error is tried first so that its user-facing sentence is preferred to what(). Anything
        // of another type falls through to the general sentence.
        std::rethrow_exception(error);
    } catch (const Error& e) {
        return e.errorDescription();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("Something went wrong.");
}

// The store and the AI service are held by reference and used again when jobs finish, so both must
// outlive this object and its running jobs.
ClipboardActions::ClipboardActions(Services services) : m_services(std::move(services)) { }

// Describes the layout AskClipboard::context() writes, "[1] (Mar 5) text"; a change to that layout
// has to be matched here.
QString ClipboardActions::answerInstructions()
{
    return QStringLiteral(
        "You answer questions using only the clipboard entries the user gives you. Be brief and concrete. If the "
        "answer is not in the entries, say you couldn't find it. Each entry starts with its number and the date it "
        "was copied; use the dates for questions about when. Never invent details. When useful, say which entry "
        "number the answer came from.");
}

// Asks for the bare result because a command's answer is marked pasteable: an introduction would
// be pasted along with it.
QString ClipboardActions::commandInstructions()
{
    return QStringLiteral("You do what the user asks to the clipboard text they give you. Use only that text. "
                          "Output only the result, with no introduction or explanation.");
}

// Also the answer when the history has entries but none is usable, for instance only pictures.
QString ClipboardActions::emptyHistorySentence()
{
    return QStringLiteral("There's no text in your history to look through yet.");
}

// Static, so that the callback in ask() can call it after the ClipboardActions object is gone.
ClipboardActions::Job ClipboardActions::runModel(AIService& ai, const QString& title, const QString& instructions,
                                                 const QString& text, bool pasteable, std::optional<QUuid> entry)
{
    // The callback takes the finished future, not its value: result() rethrows a failed request's
    // error inside the try, where it becomes a failure outcome for the same entry.
    return continueOn(&ai, ai.run(instructions, text), [title, pasteable, entry](QFuture<QString> done) -> Outcome {
        try {
            return ActionOutcome::success(AIResult{title, done.result(), pasteable, false}, entry);
        } catch (...) {
            return ActionOutcome::failed(describe(std::current_exception()), entry);
        }
    });
}

ClipboardActions::Job ClipboardActions::run(const AIActionItem& action, const ClipItem& entry)
{
    const QUuid id = entry.id;
    // Sends the entry's whole text; the budget of AskClipboard applies to typed questions and
    // commands, not here.
    if (!action.isForImages)
        return runModel(m_services.ai, action.title, action.instructions, entry.text, true, id);
    const std::optional<QByteArray> data = picture(entry);
    // Without readable picture data the job ends with no outcome, so nothing is shown, unlike a
    // failed recognition, which gives a sentence.
    if (!data)
        return ready(std::nullopt);
    const QString title = action.title;
    return continueOn(&m_services.ai, m_services.ai.extractText(*data), [title, id](QFuture<QString> done) -> Outcome {
        try {
            return ActionOutcome::success(AIResult{title, done.result(), false, false}, id);
        } catch (...) {
            return ActionOutcome::failed(describe(std::current_exception()), id);
        }
    });
}

// The text is parsed first because isAvailable() can start a background check of the model; text
// that is no request never gets that far.
bool ClipboardActions::canAsk(const QString& typed, AIService& ai)
{
    return AskClipboard::request(typed.trimmed()).has_value() && ai.isAvailable();
}

ClipboardActions::Job ClipboardActions::ask(const QString& typed, const std::optional<ClipItem>& selected)
{
    const std::optional<AskClipboard::Request> request = AskClipboard::request(typed);
    if (!request)
        return ready(std::nullopt);
    // A copy, so changes to the history while the job runs do not alter what is ranked or sent.
    const QList<ClipItem> history = m_services.store.items().toList();

    if (request->kind == AskClipboard::Request::Kind::command) {
        QList<ClipItem> entries;
        // Without a count, commandPrompt() uses the first usable entry, so the selected one is
        // moved to the front and left out of the rest. If it is unusable, the next usable entry
        // takes its place. With a count, as in "last 3", the selection is ignored.
        if (selected && !request->count) {
            entries << *selected;
            for (const ClipItem& item : history)
                if (item.id != selected->id)
                    entries << item;
        } else {
            entries = history;
        }
        const std::optional<QString> text = AskClipboard::commandPrompt(request->instruction, entries, request->count);
        if (!text)
            return ready(ActionOutcome::failed(emptyHistorySentence()));
        // No entry is attached, since the result may draw on several; the text may be pasted,
        // unlike the answer to a question.
        return runModel(m_services.ai, QStringLiteral("Result"), commandInstructions(), *text, true, std::nullopt);
    }

    // Ranking reads the whole history: off the main thread, on the copy taken now.
    std::shared_ptr<const Retriever> retriever = m_services.retriever;
    // Taken here, before the worker starts, so the snapshot function is called on the caller's
    // thread. The function itself may be unset.
    std::optional<MeaningSnapshot> snapshot = m_services.snapshot ? m_services.snapshot() : std::nullopt;
    WordEmbedding* words = m_services.words;
    // Everything is captured by value; the shared pointer keeps the retriever alive, but `words`
    // is a bare pointer whose owner must keep it until this work ends.
    QFuture<std::optional<QString>> prompt = QtConcurrent::run([typed, history, retriever, snapshot, words] {
        QList<ClipItem> relevant;
        // Without a retriever `relevant` stays empty and the prompt takes the entries in history
        // order.
        if (retriever) {
            const QStringList related = SmartSearch::relatedTerms(typed, relatedPerWord, relatedDistance, words);
            relevant = HybridSearch::rank(*retriever, typed, related, history, relevantLimit, snapshot, false);
        }
        return AskClipboard::prompt(typed, history, relevant);
    });
    // The model is asked from the main thread; the window may have let go of this value by then.
    AIService* ai = &m_services.ai;
    // The callback returns a job of its own, giving a future inside a future; unwrap() flattens
    // it, so the caller's job ends only when the model has answered.
    return continueOn(ai, prompt,
                      [ai](std::optional<QString> text) -> Job {
                          if (!text)
                              return ready(ActionOutcome::failed(emptyHistorySentence()));
                          return runModel(*ai, QStringLiteral("Answer"), answerInstructions(), *text, false,
                                          std::nullopt);
                      })
        .unwrap();
}

ActionOutcome ClipboardActions::copyPictureText(const ClipItem& entry)
{
    // The history may have read the picture after the window took its copy of the entry.
    std::optional<QString> text = entry.imageText();
    // Text from the history's present entry wins; if that entry has been removed or has no text,
    // the copy passed in still serves.
    if (const std::optional<ClipItem> current = m_services.store.item(entry.id); current && current->imageText())
        text = current->imageText();
    // Text that is present but empty counts as none, so the clipboard is not overwritten with
    // nothing.
    if (!text || text->isEmpty())
        return ActionOutcome::failed(QStringLiteral("No text was found in that picture."), entry.id);
    m_services.store.copyText(*text);
    return ActionOutcome::success(AIResult{QStringLiteral("Text in the picture"), *text, true, false}, entry.id);
}

ActionOutcome ClipboardActions::restorePlaceholders(const ClipItem& entry, PlaceholderMap& map, SafePasteEvents& events)
{
    const PlaceholderMap::Restored restored = map.restore(entry.text);
    // With nothing restored the job stops before the copy, leaving the clipboard as it was.
    if (restored.count < 1)
        return ActionOutcome::failed(
            QStringLiteral("Those placeholders are no longer remembered. They are forgotten after a few hours, or "
                           "when the computer sleeps or locks."),
            entry.id);
    m_services.store.copyText(restored.text);
    // Carries the very string that was copied, because it is this text whose next paste must go
    // out unmasked.
    Q_EMIT events.skipNext(restored.text);
    // The last `true` marks the text as unmasked, so a paste from the result card is not masked
    // again. A count of 1 reads "Restored 1 private detail", 3 reads "Restored 3 private details".
    return ActionOutcome::success(
        AIResult{QStringLiteral("Restored ")
                     + plural(restored.count, QStringLiteral("private detail"), QStringLiteral("private details")),
                 restored.text, true, true},
        entry.id);
}

// `transform` runs on a pool thread, so it must not touch main-thread objects, and whatever it
// captures has to stay valid until it ends.
ClipboardActions::Job ClipboardActions::runImageTool(const ClipItem& entry, const QString& done,
                                                     std::function<QByteArray(const QByteArray&)> transform)
{
    const std::optional<QByteArray> data = picture(entry);
    if (!data)
        return ready(std::nullopt);
    const QUuid id = entry.id;
    // The transform's error is carried back as a value: the worker pool does not pass on exceptions
    // of every type.
    using Transformed = std::pair<std::optional<QByteArray>, QString>;
    // Either the first member holds the new picture and the second is empty, or the first is
    // nothing and the second is the failure sentence.
    QFuture<Transformed> work = QtConcurrent::run([input = *data, transform]() -> Transformed {
        try {
            return {transform(input), QString()};
        } catch (...) {
            return {std::nullopt, describe(std::current_exception())};
        }
    });
    ClipboardStore* store = &m_services.store;
    // The clipboard is written here and not in the worker, as the store belongs to the main
    // thread. On failure it is left untouched.
    return continueOn(&m_services.ai, work, [store, done, id](Transformed finished) -> Outcome {
        if (!finished.first)
            return ActionOutcome::failed(finished.second, id);
        writePicture(*store, *finished.first);
        return ActionOutcome::success(
            AIResult{done, QStringLiteral("The new picture is on your clipboard and in your history."), false, false},
            id);
    });
}

std::optional<QByteArray> ClipboardActions::picture(const ClipItem& entry) const
{
    if (!entry.imageHash())
        return std::nullopt;
    return m_services.store.imageData(entry);
}

void ClipboardActions::putPicture(const QByteArray& png)
{
    writePicture(m_services.store, png);
}

// Takes the store as a parameter so that the callback of runImageTool() can use it without a
// ClipboardActions object.
void ClipboardActions::writePicture(ClipboardStore& store, const QByteArray& png)
{
    Pasteboard& board = store.pasteboard();
    // Clears first, so the PNG does not end up beside formats of the earlier content.
    board.clear();
    board.writeItems({Pasteboard::Item{{PasteboardType::png, png}}});
}

} // namespace larkspan
