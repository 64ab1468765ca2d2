#pragma once

#include "shortcuts/HotKey.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace larkspan {

class AppSettings;
class HotKeyRegistrar;

// The application's global hot keys: 1 opens the popover, 2 captures screen text, 3 pastes the
// next paste-stack text, 11 to 19 paste history entries 1 to 9. Keys are (re)registered from the
// settings only when what they depend on changed, and all are switched off while the settings
// record a new shortcut. Main thread only.
class HotKeyService : public QObject {
    Q_OBJECT

public:
    // What the keys run. Every handler is called on the main thread.
    struct Handlers {
        std::function<void(bool nearCursor)> togglePopover;
        std::function<void()> captureScreenText;
        std::function<void()> pasteNextFromStack;
        std::function<void(int number)> quickPaste; // 1 to 9
    };

    static constexpr quint32 openId = 1;
    static constexpr quint32 screenTextId = 2;
    static constexpr quint32 stackId = 3;
    static constexpr quint32 quickPasteBaseId = 10; // 10 + n pastes entry n

    // Creates every hot key (nothing is registered until registerShortcuts()).
    // Keys are registered with `registrar` (none: nothing is registered).
    HotKeyService(AppSettings& settings, HotKeyRegistrar* registrar, Handlers handlers, QObject* parent = nullptr);
    ~HotKeyService() override;

    // The text of everything the registration depends on: the three shortcuts (their display
    // pieces joined), the quick-paste modifier and whether the quick-paste keys are on, joined by "|".
    static QString signature(const AppSettings& settings);

    // Registers every key from the settings when the signature changed since the last time and
    // shortcuts are not suspended; otherwise does nothing.
    void registerShortcuts();
    // Unregisters every key while a new shortcut is being recorded.
    void suspendShortcuts();
    // Ends the suspension and registers every key again.
    void resumeShortcuts();
    // Calls registerShortcuts() one event-loop step after each change of a setting the keys
    // depend on (the shortcuts, the preset behind the open key's default, the quick-paste keys and
    // their modifiers).
    void followSettings();

    QString shortcutSignature() const { return m_signature; }
    bool shortcutsSuspended() const { return m_suspended; }
    const HotKey& hotKey() const { return *m_open; }
    const HotKey& screenTextHotKey() const { return *m_screenText; }
    const HotKey& stackHotKey() const { return *m_stack; }
    const QList<std::shared_ptr<HotKey>>& quickPasteKeys() const { return m_quickPaste; }

private:
    AppSettings& m_settings;
    Handlers m_handlers;
    std::unique_ptr<HotKey> m_open;
    std::unique_ptr<HotKey> m_screenText;
    std::unique_ptr<HotKey> m_stack;
    QList<std::shared_ptr<HotKey>> m_quickPaste;
    QString m_signature;
    bool m_suspended = false;
};

} // namespace larkspan
