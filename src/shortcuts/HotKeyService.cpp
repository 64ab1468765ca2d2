/*
 * Holds twelve system-wide keys and keeps their registration in step with the settings. The
 * constructor ties each key to a handler, and registerShortcuts() then grabs or drops the keys,
 * using m_signature to tell whether anything changed since the last time. Suspending drops them
 * all and empties that signature, so resuming registers afresh. followSettings() reacts to later
 * changes only, so the first registration needs its own call to registerShortcuts().
 */
#include "shortcuts/HotKeyService.h"

#include "settings/AppSettings.h"
#include "settings/Shortcut.h"

#include <QPointer>

namespace larkspan {

HotKeyService::HotKeyService(AppSettings& settings, HotKeyRegistrar* registrar, Handlers handlers, QObject* parent)
    : QObject(parent), m_settings(settings), m_handlers(std::move(handlers))
{
    // HotKey runs a copy of its handler, so a lambda may outlive its key. The guarded pointer
    // turns null when the service is destroyed, and the lambdas check it first.
    QPointer<HotKeyService> self(this);
    m_open = std::make_unique<HotKey>(
        openId,
        [self] {
            // The open location is read at the press, so changing it needs no new registration and
            // it has no place in the signature.
            if (self && self->m_handlers.togglePopover)
                self->m_handlers.togglePopover(self->m_settings.openLocation() == OpenLocation::cursor);
        },
        registrar);
    m_screenText = std::make_unique<HotKey>(
        screenTextId,
        [self] {
            if (self && self->m_handlers.captureScreenText)
                self->m_handlers.captureScreenText();
        },
        registrar);
    m_stack = std::make_unique<HotKey>(
        stackId,
        [self] {
            if (self && self->m_handlers.pasteNextFromStack)
                self->m_handlers.pasteNextFromStack();
        },
        registrar);
    for (int n = 1; n <= 9; ++n) {
        m_quickPaste.append(std::make_shared<HotKey>(
            quickPasteBaseId + quint32(n),
            [self, n] {
                if (self && self->m_handlers.quickPaste)
                    self->m_handlers.quickPaste(n);
            },
            registrar));
    }
}

HotKeyService::~HotKeyService()
{
    m_open->unregister();
    m_screenText->unregister();
    m_stack->unregister();
    for (const auto& key : std::as_const(m_quickPaste))
        key->unregister();
}

QString HotKeyService::signature(const AppSettings& settings)
{
    QStringList pieces;
    for (ShortcutAction action : allShortcutActions())
        pieces << settings.shortcut(action).parts().join(QString());
    pieces << toString(settings.quickPasteModifier());
    pieces << (settings.quickPasteKeys() ? QStringLiteral("true") : QStringLiteral("false"));
    return pieces.join(QLatin1Char('|'));
}

void HotKeyService::registerShortcuts()
{
    if (m_suspended)
        return;
    const QString current = signature(m_settings);
    if (current == m_signature)
        return;
    // Stored before the keys are registered and whatever comes of it: a combination that was
    // refused is not tried again until the signature changes or a suspension ends.
    m_signature = current;

    // A key is grabbed only for an action this program can run: a grab without one would take
    // the combination away from every other program for nothing.
    const auto registerAction = [this](HotKey& key, ShortcutAction action, bool hasHandler) {
        if (!hasHandler) {
            key.unregister();
            return;
        }
        const Shortcut shortcut = m_settings.shortcut(action);
        key.registerKey(shortcut.keyCode, shortcut.modifiers);
    };
    registerAction(*m_open, ShortcutAction::open, bool(m_handlers.togglePopover));
    registerAction(*m_screenText, ShortcutAction::screenshot, bool(m_handlers.captureScreenText));
    registerAction(*m_stack, ShortcutAction::pasteStack, bool(m_handlers.pasteNextFromStack));

    // Index 0 belongs to history entry 1, whose key has identifier 11; index 8 belongs to entry 9
    // with identifier 19.
    const QList<int>& digits = quickPasteDigitKeyCodes();
    const int bits = carbonBits(m_settings.quickPasteModifier());
    for (int i = 0; i < m_quickPaste.size(); ++i) {
        if (m_settings.quickPasteKeys() && m_handlers.quickPaste)
            m_quickPaste[i]->registerKey(digits.value(i), bits);
        else
            m_quickPaste[i]->unregister();
    }
}

void HotKeyService::suspendShortcuts()
{
    m_suspended = true;
    m_open->unregister();
    m_screenText->unregister();
    m_stack->unregister();
    for (const auto& key : std::as_const(m_quickPaste))
        key->unregister();
    // A real signature contains "|" and so never equals the emptied one. Without this, resuming
    // with unchanged settings would return early and leave every key dropped.
    m_signature.clear();
}

void HotKeyService::resumeShortcuts()
{
    m_suspended = false;
    registerShortcuts();
}

void HotKeyService::followSettings()
{
    // Queued: a burst of changes registers each time only what the signature says changed.
    const auto follow = [this](auto changed) {
        // When three settings change in one go, three calls arrive afterwards: the first registers
        // the final state, and the other two find the same signature and return.
        connect(&m_settings, changed, this, &HotKeyService::registerShortcuts, Qt::QueuedConnection);
    };
    follow(&AppSettings::shortcutsChanged);
    follow(&AppSettings::hotKeyChanged);
    follow(&AppSettings::quickPasteModifierChanged);
    follow(&AppSettings::quickPasteKeysChanged);
}

} // namespace larkspan
