#pragma once

#include "ai/SecondLook.h"
#include "base/Clock.h"

#include <QObject>
#include <QString>

namespace larkspan {

class AIService;
class AppSettings;
class ClipboardStore;
class EventLog;
class PasteHUD;
class PopoverController;
class ScreenText;
class TrayController;

// Reading text off the screen from the hot key, the tray menu or the window: runs the capture,
// shows the reading state in the tray icon (slow after 3 s), files the text into the history and
// onto the clipboard, asks for the outcome's sound, and offers a second look at the text (explain
// or translate, as SecondLook::offer says) in the floating notice; the window carries a chosen one
// out. Main thread only.
class ScreenTextCapture : public QObject {
    Q_OBJECT

public:
    struct Services {
        ScreenText& screenText;
        ClipboardStore& store;
        EventLog& log;
        TrayController& tray;
        PopoverController& popover;
        Clock& clock;
        AIService& ai;
        SecondLook& secondLook;
        const AppSettings& settings;
        PasteHUD* hud = nullptr; // none: no second-look offer
    };

    explicit ScreenTextCapture(Services services, QObject* parent = nullptr);

    void captureScreenText();
    // From inside the popover: closes it first, and starts once it is gone.
    void captureScreenTextFromWindow();
    void setReading(bool on);
    void offerSecondLook(const QString& text);
    void openSecondLook(SecondLook::Kind kind, const QString& text);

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
    // The outcome's sound of the freedesktop sound theme, by its id ("complete", "dialog-error").
    void soundWanted(const QString& id);

private:
    void endReading();

    Services m_services;
    bool m_reading = false;
    bool m_readingSlow = false;
    TimerHandle m_slowTimer;
};

} // namespace larkspan
