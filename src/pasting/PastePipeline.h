#pragma once

#include "pasting/SelectOutcome.h"
#include "platform/AppActivation.h"
#include "platform/Prompter.h"
#include "store/ClipItem.h"
#include "base/Clock.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace larkspan {

class AppSettings;
class ClipboardMonitor;
class ClipboardStore;
class KeyboardLanguages;
class KeySender;
class LockManager;
class NameTagger;
struct MaskedImage;
class PasteDelivery;
class PasteHUD;
class PasteStack;
class PasteStats;
class PictureRedactor;
class PlaceholderMap;
class SafePasteEvents;

// Carries a chosen entry into the application that was in front: the paste stack, the paste
// statistics, the paste guard review, Safe Paste masking and its offer, paste rules, the pasteboard
// write and the Ctrl+V; also typing an entry out, quick paste by number, the paste-stack key, the
// floating notice after masked pastes, and the store's capture hooks. It never reaches up into
// the windows or the tray: it asks for the window to close through a signal, and a locked history
// answers through LockManager. Main thread only.
class PastePipeline : public QObject {
    Q_OBJECT

public:
    struct Services {
        ClipboardStore& store;
        AppSettings& settings;
        PasteStack& pasteStack;
        KeySender& keys;
        AppActivation& apps;
        Prompter& prompter;
        LockManager& lock;
        PasteStats& stats;
        PlaceholderMap& placeholders;
        SafePasteEvents& safePasteEvents;
        Clock& clock = Clock::system();
        // The enabled keyboard layouts the paste rules' keyboard fixes read (none: no fix applies).
        std::shared_ptr<const KeyboardLanguages> keyboards;
        // Covers the private text of pictures Safe Paste masks (none: every such picture fails to
        // mask, and nothing unmasked is pasted).
        std::shared_ptr<const PictureRedactor> redactor;
        // Recognises person names, which count as private details while the user's "maskNames"
        // choice is on (none: names never do).
        std::shared_ptr<const NameTagger> names;
        // Sends the pastes, the application's one (none: one of the pipeline's own, which pastes
        // into no terminal that takes only PRIMARY).
        PasteDelivery* delivery = nullptr;
    };

    // The outcome of the paste guard review.
    struct Review {
        enum class Outcome { pasteUnchanged, pasteText, stop };
        Outcome outcome = Outcome::pasteUnchanged;
        QString text; // pasteText only
    };

    // A text that goes out unmasked once, until `until`.
    struct UnmaskedText {
        QString text;
        QDateTime until;
    };

    // Delays of the paste road.
    static constexpr int pasteDelayMs = 150;       // Ctrl+V after a paste from the window
    static constexpr int quickPasteDelayMs = 200;  // after quick paste, the stack key, Ctrl+Z
    static constexpr int clearAfterPasteMs = 1000; // a secret leaves the clipboard after a paste
    static constexpr int clearAfterCopyMs = 15000; // ... or after it was only copied
    static constexpr int skipNextSeconds = 600;
    // The notice after "Replace with original" in a terminal, which has no undo.
    static QString originalCopiedHeadline()
    {
        return QStringLiteral("Original copied. Terminals have no undo: paste it yourself.");
    }
    static constexpr int originalCopiedSeconds = 4;

    explicit PastePipeline(Services services, QObject* parent = nullptr);
    ~PastePipeline() override;

    // The application that was in front when the popover opened (set as the popover opens).
    const std::optional<RunningApp>& previousApp() const { return m_previousApp; }
    void setPreviousApp(const std::optional<RunningApp>& app) { m_previousApp = app; }
    // The next picture chosen is masked whatever its destination (asked for through the Safe
    // Paste events' forceNext); any choice uses the request up.
    bool forcesMaskNext() const { return m_forceMaskNext; }
    // A text let through unmasked once (restored details, the Safe Paste events' skipNext).
    const std::optional<UnmaskedText>& unmaskedText() const { return m_unmaskedText; }

    // The floating notice, created on first use.
    PasteHUD& pasteHUD();

    // The window's choice: failed when nothing of the entry could be put on the clipboard;
    // copied when it was only queued on the stack or put on the clipboard (the window shows its
    // own feedback); pasted when the popover was closed to paste, the user is being asked (or
    // stopped the paste), or a picture is being masked.
    SelectOutcome select(const ClipItem& entry);
    // Types the entry's text into the application that was in front.
    void typeOut(const ClipItem& entry);
    // Pastes history entry `number` (1 to 9) into the application in front.
    void quickPaste(int number);
    // Pastes the oldest text of the paste stack.
    void pasteNextFromStack();

    // The paste guard review; `done` gets the outcome (possibly before this returns).
    void reviewPaste(const ClipItem& entry, const std::optional<QString>& destination,
                     std::function<void(Review)> done);
    // The one-time offer to turn Safe Paste on for a known AI application; `done` runs afterwards.
    void offerSafePasteIfNeeded(const ClipItem& entry, const std::optional<QString>& destination,
                                std::function<void()> done);
    // Pastes a picture with its private text covered; gives select()'s answer.
    SelectOutcome pasteMaskedImage(const ClipItem& entry);
    // The notice after a masked text paste.
    void announceMasked(const QString& original);
    // Puts the unmasked text on the clipboard and, when the user is still in `target`, undoes the
    // masked paste there and pastes it; in a terminal emulator (which has no undo) it only says
    // that the text was copied.
    void replaceMasked(const QString& text, const std::optional<QString>& target);
    // Types `text` into `app` step by step, stopping when it leaves the front.
    void performTypeOut(const QString& text, const RunningApp& app);

    // What the clipboard monitor reports. A captured text goes on the paste stack while it is on,
    // unless `entry` (the entry it was recorded as) is a secret.
    void textCaptured(const QString& text, const std::optional<QUuid>& entry);
    void placeholdersCopied(const QString& text, const std::optional<QString>& sourceBundleID);
    // Connects the monitor's reports and the Safe Paste events to this pipeline.
    void connectMonitor(ClipboardMonitor& monitor);
    void connectSafePasteEvents();

    // Writes the clipboard as the application's own write (the store will not record it); a secret
    // with the markers that ask clipboard tools to keep no copy.
    void putText(const QString& text, bool secret = false);
    void putPNG(const QByteArray& png);
    // Copies the entry back; when nothing of it could be put on the clipboard, signals the failure
    // and gives false (no key may be sent then).
    bool copyOrSignal(const ClipItem& entry);

Q_SIGNALS:
    // A typing run ended (finished, or stopped because the destination left the front).
    void typingFinished(bool completed);
    // The paste goes on in the application that was in front: the window should close.
    void wantsWindowClosed();
    // The paste-stack key was pressed with nothing left on the stack.
    void stackEmpty();

private:
    struct SelectRun;
    struct TypingRun;
    void continueAfterReview(const std::shared_ptr<SelectRun>& run, Review review);
    void continueAfterOffer(const std::shared_ptr<SelectRun>& run);
    void finishSelect(const std::shared_ptr<SelectRun>& run);
    void continueTypeOut(const ClipItem& chosen, const ClipItem& entry, const RunningApp& app);
    bool directPastePossible();
    void scheduleSecretClearing(const QString& text, bool pasted);
    void schedulePaste(int delayMs, const std::optional<QString>& destination);
    void typeSteps(std::shared_ptr<TypingRun> run);
    void finishMaskedImage(const ClipItem& entry, bool direct, const std::optional<RunningApp>& target,
                           const QByteArray& original, const MaskedImage& masked);
    void pasteAfterImage(bool direct, const std::optional<RunningApp>& target);
    std::optional<QString> destination() const;

    Services m_services;
    std::optional<RunningApp> m_previousApp;
    bool m_askedForAccessibility = false;
    bool m_forceMaskNext = false;
    std::optional<UnmaskedText> m_unmaskedText;
    PasteStats& m_stats;
    PlaceholderMap& m_placeholders;
    std::unique_ptr<PasteDelivery> m_ownDelivery;
    PasteDelivery* m_delivery;
    std::unique_ptr<PasteHUD> m_hud;
};

} // namespace larkspan
