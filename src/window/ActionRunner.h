#pragma once

#include "ai/AIAction.h"
#include "ai/ClipboardActions.h"
#include "pictures/TextRecognition.h"
#include "store/ClipItem.h"
#include "window/WindowTypes.h"

#include <QByteArray>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace larkspan {

class AIService;
class AppSettings;
class BarcodeReader;
class ClipboardStore;
class Clock;
class DocumentReader;
class MeaningIndex;
class PasteRoad;
class PlaceholderMap;
class QRCodeEncoder;
class Retriever;
class SafePasteEvents;
class SecondLook;
class TextRecognizer;
class WindowList;
class WindowQuery;
class WordEmbedding;

// Runs the window's jobs on entries (picture and file readers, QR codes, placeholders, AI actions,
// asking, the second look) and turns each outcome into the window's result card or error line.
// Every job's slow part runs off the main thread and within the model service's time limit; its
// outcome comes back on the main thread. Each start empties the card and the error line; jobs are
// neither serialised nor cancelled, so each outcome shows when its job ends and the one that ends
// last stays (a card and an error line of two jobs may show together). An outcome stays with the
// entry its job started on, and one for a history entry deleted meanwhile is dropped. The card's
// buttons paste, copy or dismiss the shown result. Main thread only.
class ActionRunner : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canAsk READ canAsk NOTIFY canAskChanged)
    Q_PROPERTY(bool isWorking READ isWorking NOTIFY isWorkingChanged)
    Q_PROPERTY(bool hasResult READ hasResult NOTIFY resultChanged)
    Q_PROPERTY(QString resultTitle READ resultTitle NOTIFY resultChanged)
    Q_PROPERTY(QString resultText READ resultText NOTIFY resultChanged)
    Q_PROPERTY(bool resultPasteable READ resultPasteable NOTIFY resultChanged)
    Q_PROPERTY(QString resultEntry READ resultEntryText NOTIFY resultChanged) // "": not about an entry
    Q_PROPERTY(QString errorMessage READ errorMessageText WRITE setErrorMessageText NOTIFY errorMessageChanged)

public:
    // What the runner works with. The references must outlive it; the pointers may be null.
    struct Services {
        ClipboardStore& store;
        const AppSettings& settings;
        Clock& clock;
        PasteRoad& pasteRoad;
        const WindowQuery& query; // what is typed: asking
        const WindowList& list;   // the selected entry: asking about it
        AIService* ai = nullptr;  // none: a service without a model
        SecondLook* secondLook = nullptr;
        SafePasteEvents* safePasteEvents = nullptr;
        MeaningIndex* meaning = nullptr;
        std::shared_ptr<Retriever> retriever;
        WordEmbedding* words = nullptr; // none: questions use their own words
    };

    // A job: one ClipboardActions operation with its arguments, started with the runner's value.
    using Job = std::function<ClipboardActions::Job(ClipboardActions&)>;
    using PictureTool = std::function<QByteArray(const QByteArray&)>;

    // What reading pictures and codes needs of the platform; the host sets them once. Without one
    // the job that needs it fails with a sentence.
    struct Tools {
        TextRecognizer* recognizer = nullptr;
        BarcodeReader* barcodes = nullptr;
        QRCodeEncoder* qrEncoder = nullptr;
        DocumentReader* documents = nullptr;
    };

    explicit ActionRunner(Services services, QObject* parent = nullptr);
    ~ActionRunner() override;

    void setTools(Tools tools) { m_tools = std::move(tools); }
    // The placeholder map of restoring (none: no placeholder is turned back).
    void setPlaceholders(PlaceholderMap* map) { m_placeholders = map; }
    // The language translations go into (default: the user's).
    void setLocale(const QLocale& locale) { m_locale = locale; }
    // The model service the jobs use (a service without a model when the window has none).
    AIService& ai() const { return *m_ai; }

    // --- The runner ------------------------------------------------------------------------------
    // Empties the card and the error line at once and starts the job; returns its generation.
    // `entry` is the history entry the job works on, if any.
    quint64 perform(Job job, std::optional<QUuid> entry = std::nullopt);
    quint64 generation() const { return m_generation; }
    // The history entry the shown card belongs to, and the one the error line belongs to.
    std::optional<QUuid> resultEntry() const { return m_resultEntry; }
    std::optional<QUuid> errorEntry() const { return m_errorEntry; }

    // --- Job starters ----------------------------------------------------------------------------
    void readFileText(const QString& path, std::optional<QUuid> entry = std::nullopt);
    void copyPictureText(const ClipItem& entry);
    void redact(const ClipItem& entry);
    void readQR(const ClipItem& entry);
    void makeQR(const QString& text, std::optional<QUuid> entry = std::nullopt);
    void restorePlaceholders(const ClipItem& entry);
    void runImageTool(const ClipItem& entry, const QString& done, PictureTool tool);
    // An AI action on an entry (the rows' AI menu and the second look). `inHistory`: the entry is
    // one of the history's (a second look runs on a text that is not).
    void run(const AIActionItem& action, const ClipItem& entry, bool inHistory = true);
    // The rows' AI menu: the action with this id on the entry with this id, as the history has it
    // now; nothing when either is gone or the entry has become a secret.
    Q_INVOKABLE void runAction(const QString& entryId, const QString& actionId);

    // --- The result card and the error line ------------------------------------------------------
    std::optional<ActionResult> result() const { return m_result; }
    void setResult(const std::optional<ActionResult>& result);
    bool hasResult() const { return m_result.has_value(); }
    QString resultTitle() const { return m_result ? m_result->title : QString(); }
    QString resultText() const { return m_result ? m_result->text : QString(); }
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    void setErrorMessage(const std::optional<QString>& message);
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    void setErrorMessageText(const QString& text);
    bool resultPasteable() const;
    QString resultEntryText() const;
    // Pastes the shown result through the window's paste road (a new entry that is not stored).
    Q_INVOKABLE void pasteResult();
    // Copies the shown result into the clipboard and the history.
    Q_INVOKABLE void copyResult();
    Q_INVOKABLE void dismissResult();

    // --- Asking and the second look --------------------------------------------------------------
    // The query reads as a question or a command and the model can be used now.
    bool canAsk() const;
    Q_INVOKABLE void ask();
    // Takes up the pending second-look request, if any, exactly once.
    void takeSecondLook();
    bool isWorking() const;

    // Sentences of jobs whose tool is missing here.
    static QString noRecognizerSentence();
    static QString noBarcodeReaderSentence();
    static QString notReadAgainSentence();
    static QString noPictureSentence();
    static QString noQRCodeSentence();
    static QString cannotMakeQRSentence();
    static QString nothingSensitiveSentence();
    static QString qrReadyText();
    static QString newPictureText();
    static constexpr int qrSide = 600;

Q_SIGNALS:
    void canAskChanged();
    void isWorkingChanged();
    void resultChanged();
    void errorMessageChanged();

private:
    void apply(quint64 generation, std::optional<QUuid> entry, const std::optional<ActionOutcome>& outcome);
    ClipboardActions makeActions() const;

    TextRecognition::Perform recognition() const;

    Services m_services;
    std::unique_ptr<AIService> m_ownAI; // when the window has no model service
    AIService* m_ai = nullptr;
    SecondLook* m_secondLook = nullptr;
    PlaceholderMap* m_placeholders = nullptr;
    Tools m_tools;
    QLocale m_locale = QLocale::system();
    quint64 m_generation = 0;
    std::optional<QUuid> m_resultEntry;
    std::optional<QUuid> m_errorEntry;
    std::optional<ActionResult> m_result;
    std::optional<QString> m_errorMessage;
};

} // namespace larkspan
