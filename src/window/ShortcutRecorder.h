#pragma once

#include "settings/Shortcut.h"

#include <QObject>
#include <QPointer>
#include <QString>

class QKeyEvent;
class QWindow;

namespace larkspan {

class AppSettings;
class HotKeyService;
class KeySender;

// The control that records one global shortcut. A click starts recording: the global hot keys are
// switched off and the window's key presses come here (by their place on the keyboard, so every
// layout records the same key); the first key with Ctrl, Alt or Super becomes the shortcut,
// Escape ends the recording without a change, and a refused key beeps, shows why and keeps
// recording. Main thread only.
class ShortcutRecorder : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool recording READ recording NOTIFY changed)
    // The main button's text: the shortcut, or while recording the held modifiers or the prompt.
    Q_PROPERTY(QString buttonText READ buttonText NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(bool resetShown READ resetShown NOTIFY changed)
    Q_PROPERTY(QString resetHelp READ resetHelp CONSTANT)
    Q_PROPERTY(QString resetAccessibleName READ resetAccessibleName CONSTANT)
    Q_PROPERTY(QString accessibleName READ accessibleName CONSTANT)
    // What a screen reader says of the button besides its name: the shortcut, or while recording
    // what the button shows (the prompt or the held modifiers).
    Q_PROPERTY(QString accessibleValue READ accessibleValue NOTIFY changed)
    Q_PROPERTY(QString help READ help CONSTANT)

public:
    // `hotKeys` (may be null) are switched off while recording; `keys` (may be null) ring the
    // keyboard bell on a refused key. Both must outlive the recorder.
    ShortcutRecorder(AppSettings& settings, ShortcutAction action, HotKeyService* hotKeys, KeySender* keys,
                     QObject* parent = nullptr);
    ~ShortcutRecorder() override;

    ShortcutAction action() const { return m_action; }
    bool recording() const { return m_recording; }
    QString buttonText() const;
    QString message() const { return m_message; }
    bool resetShown() const;
    QString resetHelp() const;
    QString resetAccessibleName() const;
    QString accessibleName() const;
    QString accessibleValue() const;
    static QString help();

    // The main button: stops a recording, else starts one on the window's key presses.
    Q_INVOKABLE void click(QWindow* window);
    Q_INVOKABLE void start(QWindow* window);
    Q_INVOKABLE void stop();
    Q_INVOKABLE void reset();
    // Drops the last refusal (another recorder began: it no longer speaks of the shortcuts now).
    void clearMessage();

    // One key event while recording; true when it was taken (every press and release is).
    bool handleKeyEvent(const QKeyEvent& event);

    static QString promptText();
    static QString unusableKeyMessage();

Q_SIGNALS:
    void changed();
    // A recording is about to begin, before the hot keys go off: another recorder of the same
    // window ends its own now, so that one records at a time and the hot keys come back only
    // once the last recording ends.
    void recordingStarting();
    void recordingStarted();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AppSettings& m_settings;
    ShortcutAction m_action;
    HotKeyService* m_hotKeys;
    KeySender* m_keys;
    QPointer<QWindow> m_window;
    bool m_recording = false;
    QString m_message;
    int m_held = 0; // modifier bits held now
};

} // namespace larkspan
