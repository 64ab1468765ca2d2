/*
 * Carries a chosen clipboard entry into the application that was in front, or types it there step
 * by step. A choice goes through the review and the Safe Paste offer, then masking or a paste
 * rule, then the clipboard, and ends with a delayed key press by the delivery object. The user may
 * answer a question much later, so the stages are callbacks that share a run and guard the
 * pipeline with a QPointer. The clipboard must be written before schedulePaste(), which may read
 * it at once. Marks for forcing or skipping masking once are set by events and used up by the next
 * choice.
 */
#include "pasting/PastePipeline.h"

#include "base/ContinueOn.h"
#include "capture/ClipboardMonitor.h"
#include "pasting/Keystrokes.h"
#include "pasting/PasteDelivery.h"
#include "pasting/PasteHUD.h"
#include "pasting/PasteRules.h"
#include "pasting/PasteStack.h"
#include "pasting/PasteStats.h"
#include "pasting/SafePasteEvents.h"
#include "pasting/TypeOut.h"
#include "platform/KeySender.h"
#include "platform/Pasteboard.h"
#include "privacy/AppIdentity.h"
#include "privacy/LockManager.h"
#include "privacy/InvisibleText.h"
#include "privacy/KnownAIApp.h"
#include "privacy/PasteGuard.h"
#include "privacy/PlaceholderMap.h"
#include "privacy/SafePaste.h"
#include "privacy/SafePasteImage.h"
#include "privacy/SensitiveDetector.h"
#include "privacy/SensitiveFinder.h"
#include "privacy/TerminalEmulators.h"
#include "settings/AppSettings.h"
#include "store/ClipboardStore.h"
#include "tools/TextTransform.h"
#include "base/TextUnits.h"

#include <QFuture>
#include <QLocale>
#include <QPointer>

namespace larkspan {

namespace {

// An entry that holds only `text`: used for one paste in place of the chosen entry, never stored.
bool isPlainText(const ClipItem& entry)
{
    // Secrets, pictures, file lists and empty texts fail this test, which keeps them out of the
    // paste stack and the statistics in select().
    return !entry.sensitiveReason() && !entry.imageHash() && !entry.fileURLs() && !entry.text.isEmpty();
}

// The known AI application with this identity, if any.
std::optional<KnownAIApp> knownAIApp(const QString& identity)
{
    for (const KnownAIApp& app : KnownAIApp::all()) {
        // An application may be known by its bundle identity or by one of its Linux identities, so
        // both go into one set. The first match in the list wins.
        QStringList identities = app.linuxIdentities;
        identities.append(app.bundleID);
        if (AppIdentitySet(identities).contains(QStringView(identity)))
            return app;
    }
    return std::nullopt;
}

// What a paste rule's transform reads now; masking remembers its placeholders in the road's map.
TextTransformContext transformContext(const PastePipeline::Services& services)
{
    // A null `names` keeps a transform from treating names as details while the setting is off.
    // The map is the one placeholdersCopied() restores from.
    return TextTransformContext{services.keyboards, &services.placeholders,
                                services.settings.maskNames() ? services.names : nullptr};
}

// The name recogniser the details are looked for with now (none: names do not count).
const NameTagger* namesOf(const PastePipeline::Services& services)
{
    // The pointer is borrowed from the services; callers hand it straight to a search and do not
    // keep it.
    return services.settings.maskNames() ? services.names.get() : nullptr;
}

// The text before masking (the notice's original) is put back on the clipboard as the secret it
// may be: the notice knows the text, not the entry it came from.
bool looksSecret(const QString& text)
{
    return SensitiveDetector::detect(text).has_value();
}

bool sameApp(const RunningApp& a, const RunningApp& b)
{
    // Process ids decide when both are known, so another window of the same process still matches.
    // If either is 0, only equal, known windows match: pid 0 with window 7 matches pid 40 with
    // window 7, but two unknown windows do not match.
    if (a.pid != 0 && b.pid != 0)
        return a.pid == b.pid;
    return a.window != 0 && a.window == b.window;
}

} // namespace

// State of one choice, shared by the callbacks that take it through the review and the offer.
// `finished` tells select() whether the chain ended before it returned; until then `result` is not
// meaningful.
struct PastePipeline::SelectRun {
    ClipItem chosen; // the entry as the window chose it
    ClipItem entry;  // the entry being pasted (a replacement after the review)
    std::optional<QString> destination;
    bool finished = false;
    SelectOutcome result = SelectOutcome::pasted;
};

// State of one typing sequence, kept alive by the pending timer's callback. `next` is the index of
// the step to send, and `app` is compared with the application in front before each step.
struct PastePipeline::TypingRun {
    QList<TypeOut::Step> steps;
    qsizetype next = 0;
    // performTypeOut() replaces this with the delay for the chosen speed.
    int delayMs = 12;
    RunningApp app;
};

// Without a delivery object in the services, the pipeline owns one that has no PRIMARY selection,
// and m_delivery points to whichever is in use. m_delivery reads m_ownDelivery, so m_ownDelivery
// has to be declared first: members are initialised in the order of their declaration.
PastePipeline::PastePipeline(Services services, QObject* parent)
    : QObject(parent), m_services(services), m_stats(services.stats), m_placeholders(services.placeholders),
      m_ownDelivery(services.delivery ? nullptr
                                      : std::make_unique<PasteDelivery>(services.keys, nullptr, services.clock)),
      m_delivery(services.delivery ? services.delivery : m_ownDelivery.get())
{ }

// Defined here because destroying the owned notice and delivery object needs their complete types.
PastePipeline::~PastePipeline() = default;

// Builds the notice on first use and returns the same one afterwards. Its callbacks do nothing
// once the pipeline is gone.
PasteHUD& PastePipeline::pasteHUD()
{
    if (!m_hud) {
        QPointer<PastePipeline> self(this);
        m_hud = std::make_unique<PasteHUD>(
            [self](const QString& text) {
                if (self)
                    self->putText(text, looksSecret(text));
            },
            [self](const QString& text, const std::optional<QString>& target) {
                if (self)
                    self->replaceMasked(text, target);
            },
            [self](const QByteArray& png) {
                if (self)
                    self->putPNG(png);
            },
            m_services.clock);
    }
    return *m_hud;
}

std::optional<QString> PastePipeline::destination() const
{
    // Empty both when no application was noted and when the noted one has no identity. select()
    // then records no statistics and the Safe Paste offer is passed over.
    return m_previousApp ? m_previousApp->bundleID : std::nullopt;
}

// --- Writing the clipboard ----------------------------------------------------------------------

void PastePipeline::putText(const QString& text, bool secret)
{
    m_services.store.putText(text, secret);
}

bool PastePipeline::copyOrSignal(const ClipItem& entry)
{
    // On false the caller has to stop before any key is sent. The beep has already told the user,
    // so callers add no notice.
    if (m_services.store.copy(entry))
        return true;
    // Nothing of the entry is on the clipboard: a Ctrl+V now would paste something else.
    m_services.keys.beep();
    return false;
}

void PastePipeline::putPNG(const QByteArray& png)
{
    // The lambda borrows `png`, so this relies on writeOwn() running it before returning. Clearing
    // first keeps a text from the earlier content from staying beside the picture.
    m_services.store.writeOwn([&png](Pasteboard& board) {
        board.clear();
        board.writeItems({Pasteboard::Item{qMakePair(PasteboardType::png, png)}});
    });
}

// --- Choosing an entry in the window ------------------------------------------------------------

SelectOutcome PastePipeline::select(const ClipItem& entry)
{
    // The answer is given at once even if the paste goes on later, so `pasted` can also mean that
    // a question is still open or that the user stopped the paste in the review.
    AppSettings& settings = m_services.settings;

    // The paste stack takes plain texts while it is on.
    if (m_services.pasteStack.isActive() && isPlainText(entry)) {
        // No paste key is sent on this road; pasteNextFromStack() hands the texts out later.
        m_services.pasteStack.enqueue(entry.text);
        return SelectOutcome::copied;
    }

    // Destination and statistics (recorded even when the review then stops the paste).
    auto run = std::make_shared<SelectRun>();
    run->chosen = entry;
    run->entry = entry;
    // The rules and the offer read this copy, so they agree on one destination however long a
    // question stays open.
    run->destination = destination();
    if (settings.suggestForApp() && run->destination && isPlainText(entry))
        m_stats.record(entry.id, *run->destination, m_services.clock.now());

    // The review; the rest continues once it is answered.
    QPointer<PastePipeline> self(this);
    // reviewPaste() calls back before it returns when it has nothing to ask, and the run then
    // already holds the answer that is read below. Otherwise the callback keeps the run alive
    // until the user decides.
    reviewPaste(entry, run->destination, [self, run](Review review) {
        if (self)
            self->continueAfterReview(run, std::move(review));
    });
    // Answered at once: the run's own answer. Still asking: the pipeline has taken the paste over.
    return run->finished ? run->result : SelectOutcome::pasted;
}

void PastePipeline::continueAfterReview(const std::shared_ptr<SelectRun>& run, Review review)
{
    AppSettings& settings = m_services.settings;
    // The clipboard is not written on a stop. `failed` is kept for an entry that could not be
    // copied, which is not the case here.
    if (review.outcome == Review::Outcome::stop) {
        run->finished = true;
        run->result = SelectOutcome::pasted;
        return;
    }
    // The text without hidden characters becomes a fresh entry in place of the chosen one, so
    // masking, rules and the final copy below work on that text.
    if (review.outcome == Review::Outcome::pasteText)
        run->entry = ClipItem::create(review.text, m_services.clock.now());
    const ClipItem& entry = run->entry;

    // Pictures for applications with Safe Paste, or when the window asked for masking.
    if (entry.kind() == ClipKind::image && (PasteRules::usesSafePaste(settings, run->destination) || m_forceMaskNext)) {
        m_forceMaskNext = false;
        // This road writes the clipboard and sends the paste key itself, so finishSelect() must
        // not run after it.
        run->result = pasteMaskedImage(entry);
        run->finished = true;
        return;
    }
    // Also cleared when the entry was no picture, so that a request does not carry over to a later
    // choice.
    m_forceMaskNext = false;

    // A text the user asked to let through unmasked, once.
    if (m_unmaskedText && m_unmaskedText->until > m_services.clock.now() && m_unmaskedText->text == entry.text) {
        // Used up by its first match, which needs the identical text before the time runs out. The
        // entry is then copied as it is: the offer, the masking and the destination's paste rule
        // are all passed over.
        m_unmaskedText.reset();
        if (!copyOrSignal(entry)) {
            run->finished = true;
            run->result = SelectOutcome::failed;
            return;
        }
        finishSelect(run);
        return;
    }

    // The offer; its answer may give the destination the masking rule.
    QPointer<PastePipeline> self(this);
    // The user's answer may write a rule into the settings before the callback runs, so
    // continueAfterOffer() must look the rule up itself and not rely on a value read earlier.
    offerSafePasteIfNeeded(entry, run->destination, [self, run] {
        if (self)
            self->continueAfterOffer(run);
    });
}

void PastePipeline::continueAfterOffer(const std::shared_ptr<SelectRun>& run)
{
    AppSettings& settings = m_services.settings;
    const ClipItem& entry = run->entry;

    // Masking for applications with Safe Paste.
    if (PasteRules::usesSafePaste(settings, run->destination)) {
        // Without a masked result the entry goes on to the paste rule below, just as for an
        // application without Safe Paste.
        if (auto masked = SafePaste::mask(entry.text, m_placeholders, namesOf(m_services))) {
            putText(masked->text);
            // The notice gets the text from before masking, which its buttons can copy or put
            // back.
            announceMasked(entry.text);
            finishSelect(run);
            return;
        }
    }

    // The destination's paste rule, else the entry itself.
    if (auto text = PasteRules::pasteText(settings, entry, run->destination, transformContext(m_services))) {
        // A rule's text replaces the entry on the clipboard. When there is none, the entry itself
        // is copied, and a failed copy ends the run before any key is sent.
        putText(*text);
    } else if (!copyOrSignal(entry)) {
        run->finished = true;
        run->result = SelectOutcome::failed;
        return;
    }
    finishSelect(run);
}

void PastePipeline::finishSelect(const std::shared_ptr<SelectRun>& run)
{
    // Expects the clipboard to be written already, since the paste scheduled below works from it.
    const ClipItem& entry = run->entry;
    // Whether Ctrl+V can be sent.
    const bool direct = directPastePossible();

    // A secret leaves the clipboard shortly afterwards.
    if (entry.sensitiveReason() && m_services.settings.clearSecretsAfterPaste())
        scheduleSecretClearing(entry.text, direct);

    // Without Ctrl+V the entry waits on the clipboard and the window gives its own feedback.
    run->finished = true;
    // Set before this test because both ways out of the method give a final answer, which select()
    // reads if it is still waiting for one.
    if (!direct) {
        run->result = SelectOutcome::copied;
        return;
    }
    // The order matters: the window is asked to close, the application is brought to the front,
    // and the key follows after pasteDelayMs, so that it reaches the application and not the
    // window.
    Q_EMIT wantsWindowClosed();
    // directPastePossible() answers true only with a noted application, which is what allows
    // m_previousApp to be dereferenced here.
    m_services.apps.activate(*m_previousApp);
    schedulePaste(pasteDelayMs, m_previousApp->bundleID);
    run->result = SelectOutcome::pasted;
}

bool PastePipeline::directPastePossible()
{
    // Tested before the key sender, so permission is requested only when a direct paste is wanted
    // and has somewhere to go.
    if (!m_services.settings.pasteDirectly() || !m_previousApp)
        return false;
    if (m_services.keys.canSendKeys())
        return true;
    if (!m_askedForAccessibility) {
        // typeOut() shares this flag, so the request is not repeated with each paste or typing
        // attempt.
        m_askedForAccessibility = true;
        m_services.keys.requestPermission();
    }
    return false;
}

void PastePipeline::scheduleSecretClearing(const QString& text, bool pasted)
{
    QPointer<PastePipeline> self(this);
    // The wait depends on who pastes: clearAfterPasteMs when the key is sent from here,
    // clearAfterCopyMs when the user still has to press it.
    m_services.clock.singleShot(Clock::Duration(pasted ? clearAfterPasteMs : clearAfterCopyMs), this, [self, text] {
        if (!self)
            return;
        // A clipboard that holds something else by now is left alone. That covers a newer copy,
        // and also a masked or transformed text that was written in place of `text`.
        if (self->m_services.store.pasteboard().string() != text)
            return;
        self->m_services.store.clearPasteboard();
    });
}

void PastePipeline::schedulePaste(int delayMs, const std::optional<QString>& destination)
{
    // A terminal that pastes only PRIMARY is lent the text just written to the clipboard.
    std::optional<Pasteboard::Item> offer;
    // Taken now and not when the timer fires, so a clipboard change during the delay does not
    // alter what such a terminal is lent. For other destinations the offer stays empty, because
    // they read the clipboard themselves.
    if (PasteDelivery::throughPrimary(destination))
        offer = PasteDelivery::offerFrom(m_services.store.pasteboard());
    QPointer<PastePipeline> self(this);
    m_services.clock.singleShot(Clock::Duration(delayMs), this, [self, destination, offer] {
        // No callbacks are passed, so nothing here waits for the destination to fetch the text.
        if (self)
            self->m_delivery->paste(destination, offer);
    });
}

// --- The paste guard review ---------------------------------------------------------------------

void PastePipeline::reviewPaste(const ClipItem& entry, const std::optional<QString>& destination,
                                std::function<void(Review)> done)
{
    AppSettings& settings = m_services.settings;
    // Pictures, files and entries of the secret kind are not reviewed. An empty Review lets the
    // entry go on unchanged, the same answer as for "Paste anyway".
    if (!settings.pasteGuard() || entry.imageHash() || entry.fileURLs() || entry.kind() == ClipKind::secret) {
        done({});
        return;
    }
    // An application counts here if it is a known one or if the user's own rules mask pastes into
    // it.
    const bool destinationIsAI =
        (destination && KnownAIApp::isKnown(*destination)) || PasteRules::usesSafePaste(settings, destination);
    const QList<GuardWarning> warnings =
        PasteGuard::warnings(entry.text, entry.sourceBundleID(), destination, destinationIsAI);
    if (warnings.isEmpty()) {
        done({});
        return;
    }

    // A missing name and an empty one both become "this app" in the question.
    const QString name = m_previousApp && m_previousApp->name && !m_previousApp->name->isEmpty()
                             ? *m_previousApp->name
                             : QStringLiteral("this app");
    QStringList lines;
    for (const GuardWarning& warning : warnings)
        lines << QStringLiteral("• ") + warning.headline;
    // Every headline is listed above, but only one detail is shown: that of the first warning
    // which is not about hidden characters. If hidden characters come first and another warning
    // second, the second one's detail appears.
    for (const GuardWarning& warning : warnings) {
        if (warning.kind == GuardWarning::Kind::hiddenCharacters)
            continue;
        // This line break and the one from join() leave an empty line before the detail.
        lines << QStringLiteral("\n") + TextUnits::truncated(warning.detail, 240);
        break;
    }
    lines << QStringLiteral("\nIf you didn't write this yourself, or a web page told you to run it, don't.");

    // This count decides which buttons are shown, and the callback tests the same number, so the
    // button indexes keep their meaning.
    const int hidden = InvisibleText::count(entry.text.toString());
    Prompter::Alert alert;
    alert.message = QStringLiteral("Check this before you paste it into ") + name;
    alert.informativeText = lines.join(QLatin1Char('\n'));
    alert.buttons = hidden > 0 ? QStringList{QStringLiteral("Paste without hidden characters"),
                                             QStringLiteral("Paste anyway"), QStringLiteral("Cancel")}
                               : QStringList{QStringLiteral("Don't paste"), QStringLiteral("Paste anyway")};
    // Copied because `entry` is a reference and the answer may come after the caller's object is
    // gone.
    const QString text = entry.text;
    m_services.prompter.ask(alert, [hidden, text, done = std::move(done)](int button) {
        // Button 1 is "Paste anyway" in both layouts. Button 0 strips the text in the layout with
        // three buttons and stops the paste in the one with two. Any other index, such as 2 for
        // "Cancel", also stops it. Changing the order of the buttons means changing these tests.
        if (hidden > 0 && button == 0)
            done({Review::Outcome::pasteText, InvisibleText::strip(text).text});
        else if (button == 1)
            done({});
        else
            done({Review::Outcome::stop, {}});
    });
}

// --- The Safe Paste offer -----------------------------------------------------------------------

void PastePipeline::offerSafePasteIfNeeded(const ClipItem& entry, const std::optional<QString>& destination,
                                           std::function<void()> done)
{
    AppSettings& settings = m_services.settings;
    // The question is for a known AI application that has no paste rule and no earlier refusal. In
    // all other cases the paste goes straight on.
    if (!destination || !KnownAIApp::isKnown(*destination) || settings.appRules().contains(*destination)
        || settings.safePasteDeclined().contains(*destination)) {
        done();
        return;
    }
    const QList<Finding> findings = SensitiveFinder::findings(entry.text, namesOf(m_services));
    // A text without findings is not recorded as a refusal, so the question can still come with a
    // later text.
    if (findings.isEmpty()) {
        done();
        return;
    }
    // The lookup supplies a readable name for the question and the stored rule; if it finds none,
    // the identity itself is shown.
    const auto app = knownAIApp(*destination);
    const QString name = app ? app->name : *destination;

    Prompter::Alert alert;
    alert.message = QStringLiteral("Mask private details before pasting into ") + name + QStringLiteral("?");
    alert.informativeText =
        QStringLiteral("This text has ") + SafePasteAdvice::summary(findings)
        + QStringLiteral(". Larkspan can swap them for placeholders like [EMAIL_1], then put the real details back "
                         "when you copy the answer. It only recognises what it has patterns for (not names or "
                         "addresses), so look before you send.");
    alert.buttons = {QStringLiteral("Mask and remember"), QStringLiteral("Paste as is")};
    QPointer<PastePipeline> self(this);
    const QString bundleID = *destination;
    m_services.prompter.ask(alert, [self, bundleID, name, done = std::move(done)](int button) {
        if (!self)
            return;
        AppSettings& settings = self->m_services.settings;
        // Button 0 stores a lasting rule for the application, and any other answer is remembered
        // as a refusal. Neither stops the paste.
        if (button == 0) {
            PasteRules::setSafePaste(settings, true, bundleID, name);
        } else if (!settings.safePasteDeclined().contains(bundleID)) {
            // The list is read, extended and written back as a whole. The test above runs again at
            // this point, so two questions open for the same application do not add it twice.
            QStringList declined = settings.safePasteDeclined();
            declined.append(bundleID);
            settings.setSafePasteDeclined(declined);
        }
        // Comes after the settings are written, because continueAfterOffer() reads them to decide
        // whether to mask.
        done();
    });
}

// --- Pictures -----------------------------------------------------------------------------------

SelectOutcome PastePipeline::pasteMaskedImage(const ClipItem& entry)
{
    // Without picture data there is nothing to mask, here and when the store cannot supply it
    // below. The entry is then only copied and no key is sent, which the answer `copied` tells the
    // window.
    if (!entry.imageHash())
        return copyOrSignal(entry) ? SelectOutcome::copied : SelectOutcome::failed;
    // The store's own reader (the file layout and the sealing rule are the store's business); the
    // choice is answered before the window closes, so the picture is read here.
    const std::optional<QByteArray> picture = m_services.store.imageData(entry);
    if (!picture)
        return copyOrSignal(entry) ? SelectOutcome::copied : SelectOutcome::failed;

    // Decided before the picture is prepared, because the window needs its answer now while the
    // result of the masking may come later.
    const bool direct = directPastePossible();
    if (direct)
        Q_EMIT wantsWindowClosed();

    // Copied so that the paste goes to the application noted at the time of the choice, even if
    // m_previousApp changes while the picture is being prepared.
    const std::optional<RunningApp> target = m_previousApp;
    const QByteArray original = *picture;
    // The entry, target and picture are captured by value: `entry` is only a reference here, and
    // the callback may run after this method has returned.
    continueOn(this, SafePasteImage::prepare(original, m_services.redactor),
               [this, entry, direct, target, original](MaskedImage masked) {
                   finishMaskedImage(entry, direct, target, original, masked);
               });
    return direct ? SelectOutcome::pasted : SelectOutcome::copied;
}

void PastePipeline::finishMaskedImage(const ClipItem& entry, bool direct, const std::optional<RunningApp>& target,
                                      const QByteArray& original, const MaskedImage& masked)
{
    // The first two outcomes write the clipboard and paste without a question. A failed check
    // leaves the clipboard as it was until the user chooses "Paste anyway".
    switch (masked.outcome) {
    case MaskedImage::Outcome::masked: {
        putPNG(masked.png);
        MaskedPasteInfo info;
        // A count of 1 gives "Masked 1 item in the picture", and 3 gives "Masked 3 items in the
        // picture".
        info.headline = QStringLiteral("Masked %1 %2 in the picture")
                            .arg(masked.count)
                            .arg(masked.count == 1 ? QStringLiteral("item") : QStringLiteral("items"));
        // With only the picture attached, the notice shows its copy button but not the replace
        // button, which needs a text and a target.
        info.originalImage = original;
        pasteHUD().show(info, 8);
        pasteAfterImage(direct, target);
        return;
    }
    case MaskedImage::Outcome::nothingToMask:
        // A failed copy ends here, so no notice appears for a picture that is not on the
        // clipboard.
        if (!copyOrSignal(entry))
            return;
        pasteHUD().show(
            MaskedPasteInfo::plain(QStringLiteral("No private text recognised in this picture. Look before you send.")),
            8);
        pasteAfterImage(direct, target);
        return;
    case MaskedImage::Outcome::failed: {
        Prompter::Alert alert;
        alert.message = QStringLiteral("Couldn't check this picture for private text");
        alert.informativeText = masked.message + QStringLiteral("\n\nLarkspan hasn't pasted it.");
        alert.buttons = {QStringLiteral("Don't paste"), QStringLiteral("Paste anyway")};
        QPointer<PastePipeline> self(this);
        m_services.prompter.ask(alert, [self, entry, direct, target](int button) {
            // The entry is copied only after button 1 was pressed, so a refusal changes nothing.
            // The copy has to succeed before the paste is scheduled.
            if (!self || button != 1 || !self->copyOrSignal(entry))
                return;
            self->pasteAfterImage(direct, target);
        });
        return;
    }
    }
}

void PastePipeline::pasteAfterImage(bool direct, const std::optional<RunningApp>& target)
{
    // Without a direct paste the picture stays on the clipboard for the user to paste.
    if (!direct || !target)
        return;
    // The window was already asked to close in pasteMaskedImage(), so only the activation and the
    // delayed key are left.
    m_services.apps.activate(*target);
    schedulePaste(pasteDelayMs, target->bundleID);
}

// --- Masked pastes ------------------------------------------------------------------------------

void PastePipeline::announceMasked(const QString& original)
{
    // The details are looked for once more, with the current name setting, only to word the
    // summary; no masking happens here.
    const QList<Finding> findings = SensitiveFinder::findings(original, namesOf(m_services));
    MaskedPasteInfo info = MaskedPasteInfo::masked(SafePasteAdvice::summary(findings), original);
    // Needed for the replace button: without a target the notice can only copy the text.
    info.targetBundleID = destination();
    pasteHUD().show(info, 8);
}

void PastePipeline::replaceMasked(const QString& text, const std::optional<QString>& target)
{
    // Written first, so that each early return below still leaves the original on the clipboard
    // for a paste by hand.
    putText(text, looksSecret(text));
    // A terminal has no undo: Ctrl+Z stops the program running in it (or reaches a shell's line
    // as a character), and the paste after it would land at the shell's prompt, where a line end
    // runs it. The original waits on the clipboard instead, and the notice says so.
    if (TerminalEmulators::identities().contains(target)) {
        pasteHUD().show(MaskedPasteInfo::plain(originalCopiedHeadline()), originalCopiedSeconds);
        return;
    }
    if (!m_services.settings.pasteDirectly() || !target)
        return;
    const auto front = m_services.apps.frontmost();
    // The undo has to reach the application that received the masked text. With another one in
    // front, Ctrl+Z would take back something unrelated there.
    if (!front || front->bundleID != target)
        return;
    if (!m_services.keys.canSendKeys())
        return;
    // Takes the masked text out again; the original follows after quickPasteDelayMs, which leaves
    // the application time to handle the undo first.
    Keystrokes::undo(m_services.keys);
    schedulePaste(quickPasteDelayMs, target);
}

// --- Typing out ---------------------------------------------------------------------------------

void PastePipeline::typeOut(const ClipItem& entry)
{
    // Pictures and files have no text to type, and without a noted application there is nowhere to
    // type it.
    if (entry.imageHash() || entry.fileURLs() || !m_previousApp)
        return;
    if (!m_services.keys.canSendKeys()) {
        if (!m_askedForAccessibility) {
            m_askedForAccessibility = true;
            m_services.keys.requestPermission();
        }
        Prompter::Alert alert;
        alert.message = QStringLiteral("Typing needs Accessibility access");
        // X11 grants synthetic keys to every client or to none: the only way this fails is a display
        // without the XTEST extension, and there is no setting to send the user to.
        alert.informativeText = QStringLiteral(
            "Larkspan types with the X server's XTEST extension, which this display does not offer. Typing and "
            "pasting for you need it.");
        alert.buttons = {QStringLiteral("OK")};
        m_services.prompter.ask(alert, [](int) {});
        return;
    }
    // Copied because the review may be answered after m_previousApp has changed; the typing still
    // goes to the application it was asked for.
    const RunningApp app = *m_previousApp;
    QPointer<PastePipeline> self(this);
    reviewPaste(entry, app.bundleID, [self, entry, app](Review review) {
        if (!self || review.outcome == Review::Outcome::stop)
            return;
        const ClipItem typed = review.outcome == Review::Outcome::pasteText
                                   ? ClipItem::create(review.text, self->m_services.clock.now())
                                   : entry;
        // Both entries are passed on: the chosen one for the statistics, since the replacement is
        // not in the store, and the other for the text to type.
        self->continueTypeOut(entry, typed, app);
    });
}

void PastePipeline::continueTypeOut(const ClipItem& chosen, const ClipItem& entry, const RunningApp& app)
{
    AppSettings& settings = m_services.settings;
    const std::optional<QString> destination = app.bundleID;
    // Secrets are left out of the statistics here too, as are entries without text.
    if (settings.suggestForApp() && destination && !chosen.sensitiveReason() && !chosen.text.isEmpty())
        m_stats.record(chosen.id, *destination, m_services.clock.now());

    QString text;
    std::optional<SafePaste::Masked> masked;
    // Masking takes precedence over the paste rule. If it gives no result, the rule's text is
    // typed, or else the entry's own.
    if (PasteRules::usesSafePaste(settings, destination))
        masked = SafePaste::mask(entry.text, m_placeholders, namesOf(m_services));
    if (masked) {
        announceMasked(entry.text);
        text = masked->text;
    } else {
        text = PasteRules::pasteText(settings, entry, destination, transformContext(m_services)).value_or(entry.text);
    }

    // Measured on the text that would really be typed, so an entry that a rule or placeholders
    // make longer can be refused even if the entry itself was short enough. Exactly maxLength is
    // still allowed; size() counts UTF-16 units.
    if (text.size() > TypeOut::maxLength) {
        Prompter::Alert alert;
        alert.message = QStringLiteral("That's too long to type");
        alert.informativeText = QStringLiteral("Typing is for short things such as passwords and commands. Paste "
                                               "text longer than ")
                                + QLocale().toString(TypeOut::maxLength) + QStringLiteral(" characters instead.");
        alert.buttons = {QStringLiteral("OK")};
        m_services.prompter.ask(alert, [](int) {});
        return;
    }
    // Comes after the length test, so a refused text does not close the window.
    Q_EMIT wantsWindowClosed();
    performTypeOut(text, app);
}

void PastePipeline::performTypeOut(const QString& text, const RunningApp& app)
{
    // The speed sets both how much text goes into one step and how long the pause between steps
    // is.
    const TypeOut::Speed speed = m_services.settings.typeSpeed();
    auto run = std::make_shared<TypingRun>();
    run->steps = TypeOut::steps(text, TypeOut::chunk(speed));
    run->delayMs = TypeOut::stepDelayMs(speed);
    run->app = app;
    m_services.apps.activate(app);
    QPointer<PastePipeline> self(this);
    // The delay gives the activated application time to come to the front; typeSteps() stops
    // before the first key if it has not.
    m_services.clock.singleShot(Clock::Duration(TypeOut::startDelayMs), this, [self, run] {
        if (self)
            self->typeSteps(run);
    });
}

void PastePipeline::typeSteps(std::shared_ptr<TypingRun> run)
{
    // Each call sends one step and schedules the next call, so the event loop runs in between. The
    // end is noticed one call after the last step: three steps take four calls, and an empty list
    // finishes at once with true.
    if (run->next >= run->steps.size()) {
        Q_EMIT typingFinished(true);
        return;
    }
    const auto front = m_services.apps.frontmost();
    // Tested before every step, so that the rest of the text does not land in another application
    // when the user switches away. What has been typed by then stays there.
    if (!front || !sameApp(*front, run->app)) {
        Q_EMIT typingFinished(false);
        return;
    }
    // The index moves on before the key is sent. `step` refers into the run's list, which the
    // shared pointer keeps alive during the call.
    const TypeOut::Step& step = run->steps.at(run->next++);
    switch (step.kind) {
    case TypeOut::Step::Kind::text: m_services.keys.typeText(step.text); break;
    case TypeOut::Step::Kind::newline: m_services.keys.press(KeySender::Key::Return, KeySender::NoModifier); break;
    case TypeOut::Step::Kind::tab: m_services.keys.press(KeySender::Key::Tab, KeySender::NoModifier); break;
    }
    QPointer<PastePipeline> self(this);
    m_services.clock.singleShot(Clock::Duration(run->delayMs), this, [self, run] {
        if (self)
            self->typeSteps(run);
    });
}

// --- Quick paste and the paste-stack key --------------------------------------------------------

void PastePipeline::quickPaste(int number)
{
    // Numbers start at 1, so 1 means the entry at index 0. With five entries, 0 and 6 are both
    // ignored.
    const int index = number - 1;
    const auto& items = m_services.store.items();
    if (index < 0 || index >= items.size())
        return;
    // Follows the range test, so a number without an entry does not open the window while locked.
    if (m_services.lock.openWindowInsteadIfLocked(false))
        return;
    // Copied, because writing the clipboard below may change the list that `items` refers to.
    const ClipItem entry = items.at(index);
    // The window plays no part here, so the destination is whatever is in front now and not
    // m_previousApp.
    const auto front = m_services.apps.frontmost();
    const std::optional<QString> bundleID = front ? front->bundleID : std::nullopt;
    if (auto text = PasteRules::pasteText(m_services.settings, entry, bundleID, transformContext(m_services))) {
        putText(*text);
    } else if (entry.kind() == ClipKind::image || entry.kind() == ClipKind::file) {
        // Pictures and files go through the store's copy(), since writing their text alone would
        // lose them. The other kinds are written as text together with their secret mark.
        if (!copyOrSignal(entry))
            return;
    } else {
        putText(entry.text, entry.sensitiveReason().has_value());
    }
    // Without key access the entry still waits on the clipboard, and a secret then gets the delay
    // for a copy instead of the one for a paste.
    const bool trusted = m_services.keys.canSendKeys();
    // A secret leaves the clipboard after a quick paste just as after a paste from the window.
    if (entry.sensitiveReason() && m_services.settings.clearSecretsAfterPaste())
        scheduleSecretClearing(entry.text, trusted);
    if (trusted)
        schedulePaste(quickPasteDelayMs, bundleID);
}

void PastePipeline::pasteNextFromStack()
{
    PasteStack& stack = m_services.pasteStack;
    if (!stack.isActive())
        return;
    if (m_services.lock.openWindowInsteadIfLocked(false))
        return;
    // Comes after the lock test, so a press that only opens the window leaves the stack as it was.
    const auto text = stack.next();
    if (!text) {
        Q_EMIT stackEmpty();
        return;
    }
    // Written even when no key can be sent, so the text can be pasted by hand.
    putText(*text);
    if (m_services.keys.canSendKeys()) {
        const auto front = m_services.apps.frontmost();
        schedulePaste(quickPasteDelayMs, front ? front->bundleID : std::nullopt);
    }
}

// --- The store's hooks and the Safe Paste events ------------------------------------------------

void PastePipeline::textCaptured(const QString& text, const std::optional<QUuid>& entry)
{
    // The capture's verdict travels with the entry: a text recorded as a secret (a one-time code
    // from a messenger, say) never goes on the stack.
    if (entry) {
        // Only an entry found in the store and marked as sensitive holds the text back; an id the
        // store no longer knows does not.
        const std::optional<ClipItem> recorded = m_services.store.item(*entry);
        if (recorded && recorded->sensitiveReason())
            return;
    }
    m_services.pasteStack.enqueue(text);
}

void PastePipeline::placeholdersCopied(const QString& text, const std::optional<QString>& sourceBundleID)
{
    const int count = m_placeholders.restorableCount(text);
    const QString phrase = count == 1 ? QStringLiteral("private detail") : QStringLiteral("private details");
    // Any program can copy a text that holds "[KEY_1]": the real values come back by themselves
    // only for a copy from an application whose pastes were masked (Safe Paste on for it), and
    // never keys, card numbers or one-time codes; otherwise the user is offered the restore.
    static const QSet<FindingKind> neverByThemselves{FindingKind::key, FindingKind::card, FindingKind::code};
    // All three conditions must hold, and one excluded kind is enough to fail the last: a text
    // with an e-mail and a key placeholder gets the button, and the e-mail is not restored alone.
    const bool automatic = m_services.settings.restoreAutomatically()
                           && PasteRules::usesSafePaste(m_services.settings, sourceBundleID)
                           && !m_placeholders.restorableKinds(text).intersects(neverByThemselves);
    if (automatic) {
        const PlaceholderMap::Restored restored = m_placeholders.restore(text);
        // If nothing was put back, the code goes on to the notice with the button.
        if (restored.count > 0) {
            m_services.store.copyText(restored.text);
            // Without this mark, choosing the restored text for the same application would mask it
            // again. continueAfterReview() accepts the mark once, within skipNextSeconds.
            m_unmaskedText = UnmaskedText{restored.text, m_services.clock.now().addSecs(skipNextSeconds)};
            pasteHUD().show(MaskedPasteInfo::plain(QStringLiteral("Restored %1 ").arg(count) + phrase), 4);
            return;
        }
    }
    MaskedPasteInfo info = MaskedPasteInfo::plain(QStringLiteral("Copied %1 hidden ").arg(count) + phrase);
    QPointer<PastePipeline> self(this);
    info.action = MaskedPasteInfo::Action{
        QStringLiteral("Restore"), [self, text] {
            if (!self)
                return;
            // Restored when the button is pressed, from what the map holds at that moment. If it
            // then restores nothing, the clipboard and the mark stay as they are.
            const auto restored = self->m_placeholders.restore(text);
            if (restored.count == 0)
                return;
            self->m_services.store.copyText(restored.text);
            self->m_unmaskedText = UnmaskedText{restored.text, self->m_services.clock.now().addSecs(skipNextSeconds)};
        }};
    pasteHUD().show(info, 8);
}

void PastePipeline::connectMonitor(ClipboardMonitor& monitor)
{
    // Call this once per monitor: Qt keeps repeated connections, so a second call would handle
    // each capture twice.
    connect(&monitor, &ClipboardMonitor::textCaptured, this, &PastePipeline::textCaptured);
    connect(&monitor, &ClipboardMonitor::placeholdersCopied, this, &PastePipeline::placeholdersCopied);
}

void PastePipeline::connectSafePasteEvents()
{
    SafePasteEvents& events = m_services.safePasteEvents;
    connect(&events, &SafePasteEvents::masked, this, &PastePipeline::announceMasked);
    connect(&events, &SafePasteEvents::skipNext, this, [this](const QString& text) {
        // Only one text is remembered, so a new event replaces an earlier mark, including one left
        // by a restore.
        m_unmaskedText = UnmaskedText{text, m_services.clock.now().addSecs(skipNextSeconds)};
    });
    // Read and cleared in continueAfterReview(), where it makes a picture go through masking even
    // without a rule for the destination.
    connect(&events, &SafePasteEvents::forceNext, this, [this] { m_forceMaskNext = true; });
}

} // namespace larkspan
