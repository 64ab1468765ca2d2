/*
 * Turns key events of one window into a new global shortcut for one action. start() suspends the
 * hot keys and installs an event filter; handleKeyEvent() then follows the held modifiers until a
 * key is accepted or Escape is pressed, and stop() undoes what start() did. Button texts are
 * worked out on demand from the recording state and the settings, so each change of either has to
 * be followed by changed().
 */
#include "window/ShortcutRecorder.h"

#include "platform/KeySender.h"
#include "settings/AppSettings.h"
#include "shortcuts/HotKeyService.h"
#include "window/KeyPress.h"

#include <QKeyEvent>
#include <QWindow>

namespace larkspan {

namespace {

// In the numbering of KeyPress::shortcutKeyCode(), which handleKeyEvent() compares it with.
constexpr int kEscapeCode = 53;

// Shows the modifiers held so far: parts of Ctrl, Shift and a key name become "Ctrl+Shift+…". With
// nothing held the text is empty, and buttonText() shows the prompt instead.
QString heldText(int bits)
{
    if (bits == 0)
        return {};
    QStringList parts = Shortcut{0, bits}.parts();
    parts.removeLast(); // the key's name: none is pressed yet
    return parts.join(u'+') + QStringLiteral("+…");
}

} // namespace

ShortcutRecorder::ShortcutRecorder(AppSettings& settings, ShortcutAction action, HotKeyService* hotKeys,
                                   KeySender* keys, QObject* parent)
    : QObject(parent), m_settings(settings), m_action(action), m_hotKeys(hotKeys), m_keys(keys)
{
    // The shortcut is not cached here but read from the settings each time, so a change made
    // elsewhere must make the views read again.
    connect(&settings, &AppSettings::changed, this, [this] { Q_EMIT changed(); });
}

ShortcutRecorder::~ShortcutRecorder()
{
    // Never leave the hot keys off behind a recorder that goes away mid-recording.
    stop();
}

QString ShortcutRecorder::promptText()
{
    return QStringLiteral("Press the new shortcut…");
}

QString ShortcutRecorder::help()
{
    return QStringLiteral("Click, then press the new shortcut. Escape cancels.");
}

QString ShortcutRecorder::unusableKeyMessage()
{
    return QStringLiteral("That key can't be part of a shortcut. Use a letter, a digit, a punctuation key, Space, "
                          "Return, Tab, an arrow or F1 to F12.");
}

QString ShortcutRecorder::buttonText() const
{
    if (m_recording) {
        const QString held = heldText(m_held);
        return held.isEmpty() ? promptText() : held;
    }
    return m_settings.shortcut(m_action).displayText();
}

bool ShortcutRecorder::resetShown() const
{
    // Hidden while recording, and also when the shortcut is the standard one already, where a
    // reset would change nothing.
    return !m_recording && m_settings.shortcut(m_action) != standardShortcut(m_action);
}

QString ShortcutRecorder::resetHelp() const
{
    return QStringLiteral("Back to ") + standardShortcut(m_action).displayText();
}

QString ShortcutRecorder::resetAccessibleName() const
{
    return QStringLiteral("Reset ") + title(m_action) + QStringLiteral(" shortcut to ")
           + standardShortcut(m_action).displayText();
}

QString ShortcutRecorder::accessibleName() const
{
    return title(m_action) + QStringLiteral(" shortcut");
}

QString ShortcutRecorder::accessibleValue() const
{
    return m_recording ? buttonText() : m_settings.shortcut(m_action).displayText();
}

void ShortcutRecorder::click(QWindow* window)
{
    if (m_recording)
        stop();
    else
        start(window);
}

void ShortcutRecorder::start(QWindow* window)
{
    if (m_recording)
        return;
    // Must come before suspendShortcuts(): a listener that stops another recorder makes it resume
    // the hot keys, which would undo a suspension made earlier.
    Q_EMIT recordingStarting();
    m_message.clear();
    m_held = 0;
    m_recording = true;
    if (m_hotKeys)
        m_hotKeys->suspendShortcuts();
    // Without a window no filter is installed, and keys arrive only through direct calls of
    // handleKeyEvent().
    m_window = window;
    if (window)
        window->installEventFilter(this);
    Q_EMIT changed();
    Q_EMIT recordingStarted();
}

void ShortcutRecorder::stop()
{
    // Lets stop() be called at any time and pairs each resume with one suspend. The flag falls
    // before the signal, so a listener that calls stop() again returns here.
    if (!m_recording)
        return;
    m_recording = false;
    m_held = 0;
    // The QPointer is null if the window was destroyed during the recording; there is no filter
    // left to remove then, but the hot keys still have to be resumed.
    if (m_window)
        m_window->removeEventFilter(this);
    m_window.clear();
    if (m_hotKeys)
        m_hotKeys->resumeShortcuts();
    Q_EMIT changed();
}

void ShortcutRecorder::reset()
{
    m_settings.resetShortcut(m_action);
    m_message.clear();
    Q_EMIT changed();
}

void ShortcutRecorder::clearMessage()
{
    if (m_message.isEmpty())
        return;
    m_message.clear();
    Q_EMIT changed();
}

bool ShortcutRecorder::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_recording || watched != m_window)
        return QObject::eventFilter(watched, event);
    // Returning true keeps the key from the window, so a key pressed for the recording does not
    // also act on the focused control.
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
        return handleKeyEvent(*static_cast<QKeyEvent*>(event));
    // A window that goes away takes no more keys: the hot keys must not stay off behind it.
    if (event->type() == QEvent::Hide)
        stop();
    return QObject::eventFilter(watched, event);
}

bool ShortcutRecorder::handleKeyEvent(const QKeyEvent& event)
{
    if (!m_recording)
        return false;
    KeyPress press;
    press.key = event.key();
    press.modifiers = event.modifiers();
    press.text = event.text();
    press.nativeScanCode = event.nativeScanCode();
    // Caps Lock, Num Lock and the keypad flag are no modifiers of a shortcut.
    int bits = Shortcut::carbonModifiers(press.held());
    if (press.isModifierKey()) {
        // The event's flags may or may not count the key itself yet: the key decides.
        if (const int bit = press.modifierBit())
            bits = event.type() == QEvent::KeyPress ? (bits | bit) : (bits & ~bit);
        if (bits != m_held) {
            m_held = bits;
            Q_EMIT changed();
        }
        return true;
    }
    // Releases of ordinary keys are swallowed too, as the window never saw their presses.
    if (event.type() != QEvent::KeyPress)
        return true;
    const std::optional<int> code = press.shortcutKeyCode();
    // The code, where there is one, decides before Qt's key; Qt's key counts only without a code.
    // Modifiers are not looked at, so Escape cancels with them held as well, and it never gets as
    // far as setShortcut().
    if (code == kEscapeCode || (!code && press.key == Qt::Key_Escape)) {
        stop();
        return true;
    }
    std::optional<QString> refusal;
    if (!code)
        refusal = unusableKeyMessage();
    else
        refusal = m_settings.setShortcut(Shortcut{*code, bits}, m_action);
    // The recording goes on after a refusal, with the hot keys still off, so the next key is
    // another try.
    if (refusal) {
        m_message = *refusal;
        if (m_keys)
            m_keys->beep();
        Q_EMIT changed();
        return true;
    }
    // Emptied before stop(), whose changed() then announces the end of the recording and the
    // cleared message together.
    m_message.clear();
    stop();
    return true;
}

} // namespace larkspan
