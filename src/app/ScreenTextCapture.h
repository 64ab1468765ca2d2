#pragma once

#include "base/Clock.h"

#include <QObject>
#include <QString>

#include <functional>

namespace larkspan {

class ClipboardStore;
class EventLog;
class PasteHUD;
class PopoverController;
class ScreenText;
class TrayController;

// Reading text off the screen from the hot key, the tray menu or the window: runs the capture,
// shows the reading state in the tray icon (slow after 3 s), files the text into the history and
// onto the clipboard, plays the outcome's sound, and offers a second look at the text (explain or
// translate) in the floating notice. Main thread only.
class ScreenTextCapture : public QObject {
    Q_OBJECT

public:
    enum class SecondLookKind { explain, translate };

    struct Services {
        ScreenText& screenText;
        ClipboardStore& store;
        EventLog& log;
        TrayController& tray;
        PopoverController& popover;
        Clock& clock;
        PasteHUD* hud = nullptr; // none: no second-look offer
    };

    explicit ScreenTextCapture(Services services, QObject* parent = nullptr);

    // Plays a sound of the freedesktop sound theme by its id ("complete", "dialog-error").
    std::function<void(const QString& id)> playSound = playThemeSound;
    // Whether the notice may offer explaining / translating, and where a chosen second look goes
    // (the window carries it out). Without them no second look is offered.
    std::function<bool()> canExplain;
    std::function<bool()> canTranslate;
    std::function<void(SecondLookKind kind, const QString& text)> publishSecondLook;

    void captureScreenText();
    // From inside the popover: closes it first, and starts once it is gone.
    void captureScreenTextFromWindow();
    void setReading(bool on);
    void offerSecondLook(const QString& text);
    void openSecondLook(SecondLookKind kind, const QString& text);

    bool isReading() const { return m_reading; }
    bool isReadingSlow() const { return m_readingSlow; }

    // canberra-gtk-play when it is installed, else nothing.
    static void playThemeSound(const QString& id);

    static constexpr int kSlowReadingMs = 3000;
    static constexpr int kPopoverGoneMs = 250;
    static constexpr double kOfferSeconds = 8;

Q_SIGNALS:
    // A capture ended, whatever its outcome (for tests and the demonstration).
    void captureEnded();

private:
    void endReading();

    Services m_services;
    bool m_reading = false;
    bool m_readingSlow = false;
    TimerHandle m_slowTimer;
};

} // namespace larkspan
