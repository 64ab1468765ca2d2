#pragma once

#include "ai/AIAction.h"
#include "search/MeaningIndex.h"
#include "store/ClipItem.h"

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace larkspan {

class AIService;
class ClipboardStore;
class PlaceholderMap;
class Retriever;
class SafePasteEvents;
class WordEmbedding;

// What a job of the window gives when it succeeds: the result card's title and text, whether the
// text may be pasted (else only copied), and whether it holds private details put back from
// placeholders (its paste must not be masked again).
struct AIResult {
    QString title;
    QString text;
    bool pasteable = false;
    bool unmasked = false;

    bool operator==(const AIResult&) const = default;
};

// A job's outcome: a result, or a failure sentence. `entry` is the entry the job started on (none
// for jobs on the whole history), so the window never shows or applies it against another one.
struct ActionOutcome {
    std::optional<AIResult> result;
    QString failure;
    std::optional<QUuid> entry;

    static ActionOutcome success(AIResult result, std::optional<QUuid> entry = std::nullopt)
    {
        return {std::move(result), {}, entry};
    }
    static ActionOutcome failed(QString sentence, std::optional<QUuid> entry = std::nullopt)
    {
        return {std::nullopt, std::move(sentence), entry};
    }
    bool isFailure() const { return !result; }
    bool operator==(const ActionOutcome&) const = default;
};

// The jobs the window starts on one entry or on the history that end in a result card or a
// failure sentence. Every job takes what it needs of the entry and the history when it starts,
// so a later change of the selection or the history cannot redirect it. A job without an outcome
// (nothing) had nothing to report: the window then shows nothing. Main thread only.
class ClipboardActions {
public:
    struct Services {
        ClipboardStore& store;
        AIService& ai;
        std::shared_ptr<const Retriever> retriever;
        // The meaning index's snapshot for a question (none: word ranking alone).
        std::function<std::optional<MeaningSnapshot>()> snapshot;
        // Related words of a question come from here (none: none); must outlive the background work.
        WordEmbedding* words = nullptr;
    };
    using Job = QFuture<std::optional<ActionOutcome>>;
    // A job that has already ended with `outcome`.
    static Job ready(std::optional<ActionOutcome> outcome);
    // The sentence shown for a failed job: the error's own description.
    static QString describe(const std::exception_ptr& error);

    explicit ClipboardActions(Services services);

    // An AI action on an entry: picture actions read the picture's text, the others ask the model
    // with the action's instructions and the entry's full text. Nothing is copied.
    Job run(const AIActionItem& action, const ClipItem& entry);
    // A question to the history or a command on the selected or most recent entries.
    Job ask(const QString& typed, const std::optional<ClipItem>& selected);
    // Copies the text recognised in a picture entry (as the history has it now, by identifier).
    ActionOutcome copyPictureText(const ClipItem& entry);
    // Puts the private details back into a text holding placeholders, copies it and lets its
    // next paste go out unmasked.
    ActionOutcome restorePlaceholders(const ClipItem& entry, PlaceholderMap& map, SafePasteEvents& events);
    // Applies a picture transform off the main thread and puts the new picture on the clipboard.
    Job runImageTool(const ClipItem& entry, const QString& done,
                     std::function<QByteArray(const QByteArray&)> transform);

    // The plain bytes of an entry's picture; nothing without a picture or when it cannot be read
    // or opened (a sealed file without the key).
    std::optional<QByteArray> picture(const ClipItem& entry) const;
    // Puts a new picture on the clipboard as PNG only; the history records it at its next poll.
    void putPicture(const QByteArray& png);

    // Whether the window offers asking for what is typed: a question or a command, and a model
    // that can answer.
    static bool canAsk(const QString& typed, AIService& ai);

    static constexpr int relatedPerWord = 5;
    static constexpr double relatedDistance = 1.0;
    static constexpr int relevantLimit = 8;
    static QString answerInstructions();
    static QString commandInstructions();
    static QString emptyHistorySentence();

private:
    static void writePicture(ClipboardStore& store, const QByteArray& png);
    static Job runModel(AIService& ai, const QString& title, const QString& instructions, const QString& text,
                        bool pasteable, std::optional<QUuid> entry);

    Services m_services;
};

} // namespace larkspan
