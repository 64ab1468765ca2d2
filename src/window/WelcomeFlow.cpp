/*
 * Feeds a stepped introduction to QML: the texts are picked by a switch on m_step, while the
 * copied sample, the keys and the checks are read from the services. Until setServices() has run,
 * those getters fall back to empty or false values, so bindings made early still work. Changes in
 * the settings, the store and the AI service are passed on as this object's own notify signals,
 * upon which QML reads the getters again. The helper facts are kept in m_checks and replaced as a
 * whole by readChecksAgain(). Both skip() and next() on the last step end in finish(), which marks
 * the welcome as seen.
 */
#include "window/WelcomeFlow.h"

#include "ai/AIService.h"
#include "settings/AppSettings.h"
#include "settings/Shortcut.h"
#include "store/ClipboardStore.h"
#include "window/SettingsServices.h"

#include <QVariantMap>

namespace larkspan {

namespace {

QVariantMap tip(const QString& icon, const QString& text)
{
    return {{QStringLiteral("icon"), icon}, {QStringLiteral("text"), text}};
}

} // namespace

WelcomeFlow::WelcomeFlow(QObject* parent) : QObject(parent) { }

WelcomeFlow::WelcomeFlow(SettingsServices& services, QObject* parent) : QObject(parent)
{
    setServices(&services);
}

SettingsServices* WelcomeFlow::services() const
{
    return m_services.data();
}

void WelcomeFlow::setServices(SettingsServices* services)
{
    // The first non-null services win. A second round would connect the same signals again, and a
    // null pointer leaves the object waiting for real services.
    if (m_services || !services)
        return;
    m_services = services;
    // openKeys() and shortcutRows() share one notify signal, so both settings signals are folded
    // into keysChanged.
    connect(&services->settings(), &AppSettings::shortcutsChanged, this, &WelcomeFlow::keysChanged);
    connect(&services->settings(), &AppSettings::hotKeyChanged, this, &WelcomeFlow::keysChanged);
    connect(&services->store(), &ClipboardStore::itemsChanged, this, &WelcomeFlow::copiedSampleChanged);
    // The AI service may be absent; then no signal refreshes the checks, and they change only
    // through checkAgain().
    if (AIService* ai = services->parts().ai) {
        connect(ai, &AIService::availabilityChanged, this, &WelcomeFlow::readChecksAgain);
        connect(ai, &AIService::checked, this, &WelcomeFlow::readChecksAgain);
        // checks() carries the busy flag too, so both signals are needed here. m_checks needs no
        // new reading, because checks() asks checking() live.
        connect(ai, &AIService::checkingChanged, this, [this] {
            Q_EMIT checkingChanged();
            Q_EMIT checksChanged();
        });
    }
    // Must come before the signals below: a binding may call checks() as soon as checksChanged
    // fires, and it would otherwise get the default facts. When the constructor makes this call,
    // nobody is connected yet and the signals go unheard.
    m_checks = readChecks();
    Q_EMIT servicesChanged();
    Q_EMIT keysChanged();
    Q_EMIT copiedSampleChanged();
    Q_EMIT checksChanged();
}

HelperFacts WelcomeFlow::readChecks() const
{
    // With no services or no health source the result is a default HelperFacts rather than an
    // error.
    const HealthSource* source = m_services ? m_services->parts().health : nullptr;
    return source ? source->helpers() : HelperFacts{};
}

QString WelcomeFlow::nextText() const
{
    return m_step < kLastStep ? QStringLiteral("Next") : QStringLiteral("Get started");
}

QString WelcomeFlow::heading() const
{
    switch (m_step) {
    case 0: return QStringLiteral("Welcome to Larkspan");
    case 1: return QStringLiteral("Try it: copy something");
    case 2: return QStringLiteral("Open it from any app");
    case 3: return QStringLiteral("Allow the helpers");
    // Stands for step 4, the last one; raising kLastStep would give the new steps this heading
    // until they get a case of their own, here and in the other switches.
    default: return QStringLiteral("Your shortcuts");
    }
}

QString WelcomeFlow::headingIcon() const
{
    switch (m_step) {
    case 0: return QStringLiteral("edit-paste");
    case 1: return QStringLiteral("mail-send");
    case 2: return QStringLiteral("input-keyboard");
    case 3: return QStringLiteral("security-high");
    default: return QStringLiteral("preferences-desktop-keyboard-shortcuts");
    }
}

QString WelcomeFlow::intro() const
{
    switch (m_step) {
    case 0: return QStringLiteral("A clipboard that remembers, helps and keeps your secrets. This takes a minute.");
    case 1: return QStringLiteral("Select the sentence below and press Ctrl+C, like you would anywhere.");
    case 2:
        return QStringLiteral("Press this anywhere to open your history. Type to search, then press Return to paste.");
    case 3:
        return QStringLiteral("These are optional. Without them Larkspan still copies, and you press Ctrl+V yourself.");
    default: return {};
    }
}

QVariantList WelcomeFlow::tips() const
{
    switch (m_step) {
    case 0:
        return {tip(QStringLiteral("document-open-recent"),
                    QStringLiteral("Everything you copy is saved, searchable and one shortcut away.")),
                tip(QStringLiteral("applications-science"),
                    QStringLiteral("AI summaries, clean-up and OCR run on your computer. Nothing is uploaded.")),
                tip(QStringLiteral("security-high"),
                    QStringLiteral("Passwords and keys are hidden, deleted and your history is encrypted."))};
    case 2:
        return {tip(QStringLiteral("view-app-grid"), QStringLiteral("Or click the Larkspan icon in the panel.")),
                tip(QStringLiteral("input-keyboard"),
                    QStringLiteral("With this window open, Ctrl+1 to Ctrl+9 paste an entry.")),
                tip(QStringLiteral("edit-find"),
                    QStringLiteral("Search in plain words, like “links from Firefox yesterday”.")),
                tip(QStringLiteral("input-mouse"),
                    QStringLiteral("Right-click an entry for more: pin, collections, Paste as… and AI actions."))};
    case 4:
        // The keys come from standardShortcut(), not from the settings, so this list depends on
        // m_step alone and stepChanged is enough to refresh it.
        return {tip(QStringLiteral("input-mouse"),
                    QStringLiteral("Right-click the tray icon to pause recording, clear things or quit, or to "
                                   "start the paste stack: copy several things (or click entries here), then press ")
                        + standardShortcut(ShortcutAction::pasteStack).displayText()
                        + QStringLiteral(" to paste them one at a time, in order.")),
                tip(QStringLiteral("preferences-system"),
                    QStringLiteral("Settings has a health check, and you can replay this tutorial there."))};
    // Steps 1 and 3 end here with an empty list.
    default: return {};
    }
}

QString WelcomeFlow::note() const
{
    if (m_step != 3)
        return {};
    return QStringLiteral("You will be asked for your login password. Larkspan uses it to lock your history so only "
                          "you can read it.");
}

QString WelcomeFlow::sample()
{
    return QStringLiteral("Larkspan remembers everything I copy.");
}

bool WelcomeFlow::copiedSample() const
{
    if (!m_services)
        return false;
    const QString s = sample();
    // The match is exact and looks at the whole text: the sentence copied without its full stop
    // does not count. An entry already there before the introduction began does count.
    for (const ClipItem& item : m_services->store().items()) {
        if (item.text == s)
            return true;
    }
    return false;
}

QStringList WelcomeFlow::openKeys() const
{
    return m_services ? m_services->settings().shortcut(ShortcutAction::open).parts() : QStringList();
}

QVariantList WelcomeFlow::shortcutRows() const
{
    const auto row = [](const QString& keys, const QString& text) {
        return QVariantMap{{QStringLiteral("keys"), keys}, {QStringLiteral("text"), text}};
    };
    // The one row here that follows the user's settings; the others show standard or fixed keys.
    // Without services its keys are empty.
    const QString open = m_services ? m_services->settings().shortcut(ShortcutAction::open).displayText() : QString();
    return {row(open, QStringLiteral("Open your clipboard")),
            row(standardShortcut(ShortcutAction::screenshot).displayText(),
                QStringLiteral("Screenshot to text: drag over anything on screen")),
            row(standardShortcut(ShortcutAction::pasteStack).displayText(),
                QStringLiteral("Paste stack: copy several things, paste them in order")),
            row(displaySymbols(QuickPasteModifier::controlOption) + QStringLiteral("+1–9"),
                QStringLiteral("Quick paste the Nth item (turn on in Settings)"))};
}

QVariantList WelcomeFlow::checks() const
{
    const auto row = [](const QString& title, const QString& detail, bool ok) {
        return QVariantMap{{QStringLiteral("title"), title},
                           {QStringLiteral("detail"), detail},
                           {QStringLiteral("ok"), ok},
                           {QStringLiteral("busy"), false}};
    };
    // Read once, so that the detail, the ok flag and the busy flag of the AI row agree. An empty
    // aiUnavailableReason means the model is ready. While a check runs the row says "Checking…"
    // with ok false, even if the last known answer was good; afterwards it shows the reason with
    // ok false, or "AI actions are ready" with ok true.
    const bool busy = checking();
    QVariantMap ai = row(QStringLiteral("The local AI model"),
                         busy ? QStringLiteral("Checking…")
                              : m_checks.aiUnavailableReason.value_or(QStringLiteral("AI actions are ready")),
                         !busy && !m_checks.aiUnavailableReason);
    // Replaces the false that row() puts in for the rows that cannot be busy.
    ai.insert(QStringLiteral("busy"), busy);
    return {row(QStringLiteral("Pasting for you"),
                m_checks.canSendKeys ? QStringLiteral("Pastes for you and expands snippets")
                                     : QStringLiteral("The X server has no XTEST extension, so you paste yourself"),
                m_checks.canSendKeys),
            row(QStringLiteral("Screen capture"),
                m_checks.canCaptureScreen ? QStringLiteral("Lets screenshot to text see the screen")
                                          : QStringLiteral("This session doesn't let programs read the screen"),
                m_checks.canCaptureScreen),
            ai};
}

void WelcomeFlow::next()
{
    // On step 4 the step stays where it is and no stepChanged is sent; the outcome is the setting
    // written by finish(). From step 3, the move to 4 still takes the normal path below.
    if (m_step >= kLastStep) {
        finish();
        return;
    }
    ++m_step;
    Q_EMIT stepChanged();
}

void WelcomeFlow::back()
{
    if (m_step <= 0)
        return;
    --m_step;
    Q_EMIT stepChanged();
}

void WelcomeFlow::skip()
{
    finish();
}

void WelcomeFlow::finish()
{
    if (m_services)
        m_services->settings().setHasSeenWelcome(true);
}

void WelcomeFlow::copySample()
{
    // Pressing again while the sentence is in the history adds nothing. No signal is sent from
    // here: copiedSampleChanged follows from the store's itemsChanged.
    if (m_services && !copiedSample())
        m_services->store().copyText(sample(), std::nullopt);
}

bool WelcomeFlow::checking() const
{
    const AIService* ai = m_services ? m_services->parts().ai : nullptr;
    return ai && ai->isChecking();
}

void WelcomeFlow::checkAgain()
{
    if (AIService* ai = m_services ? m_services->parts().ai : nullptr)
        ai->checkNow();
    readChecksAgain();
}

void WelcomeFlow::readChecksAgain()
{
    // Also runs when the AI service reports a change or an answer, so the pasting and screen
    // capture facts are read afresh on those occasions as well.
    m_checks = readChecks();
    Q_EMIT checksChanged();
}

} // namespace larkspan
