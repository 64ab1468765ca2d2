#pragma once

#include "platform/KeyMonitor.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTimer>

#include <memory>
#include <optional>

typedef struct _XDisplay Display;
typedef union _XEvent XEvent;
class QSocketNotifier;
struct xkb_context;
struct xkb_keymap;
struct xkb_state;
struct xcb_connection_t;

namespace larkspan {

class AccessibleFocus;
class ClipboardFetchFilter;

// Keys typed anywhere on the X display, from XInput2 raw events on the root window, turned into
// characters with xkbcommon in the layout and modifier state the server reports (XKB state
// events), on a display connection of its own. Focus changes (_NET_ACTIVE_WINDOW) and clicks
// reset; the application's own windows and password prompts (pinentry, polkit agents, ssh-askpass)
// never yield characters, nor do password fields as AT-SPI reports them, nor keys typed while
// another client holds a keyboard grab (a lock screen, a password prompt); when the bus tells that
// the focus is in a password field, what was typed before does not count (it is reported as a
// reset). Keys are held with an active grab of the keyboard on this connection, only while an
// expansion sends its own keys: the focus is looked at and the grab taken with the server held for
// this connection alone, the expansion's keys are sent through XTest between an ungrab and a new
// grab in one batch, and the held keys are typed again with XTest after the ungrab that ends
// holding, if the focus is still where they were typed. Main thread only.
class X11KeyMonitor : public QObject, public KeyMonitor {
    Q_OBJECT

public:
    // `ownClipboard` reads the clipboard when this application holds it.
    explicit X11KeyMonitor(Pasteboard& ownClipboard, const QByteArray& displayName = {}, QObject* parent = nullptr);
    ~X11KeyMonitor() override;

    bool isAvailable() const override { return m_display && m_xi2 && m_xtest; }
    bool start(std::function<void(const Key&)> handler) override;
    void stop() override;
    bool isRunning() const override { return bool(m_handler); }
    bool mayType() override;
    Place place() override;
    Hold holdKeys(const Place& at) override;
    bool pressAhead(const QList<Press>& presses) override;
    void releaseKeys() override;
    bool isHolding() const { return m_hold.has_value(); }
    // Connected to the accessibility bus, which passes on focus events here.
    bool listensToAccessibility() const;
    void readClipboard(std::function<void(std::optional<QList<Pasteboard::Item>>)> done) override;
    void whenClipboardFetched(std::function<void()> fetched) override;

    // A window class whose keys are private (password prompts): compared in lower case.
    static bool isPromptClass(const QByteArray& windowClass);

    static constexpr int clipboardReadLimitMs = 1000;
    static constexpr int grabProbePauseMs = 5000;
    // The most key events held back at once: past it holding ends and they are typed at once.
    static constexpr int maxHeldEvents = 1000;

private:
    // One key event held back: the key's code and whether it went down.
    struct HeldEvent {
        int keycode = 0;
        bool press = false;
    };
    struct Holding {
        unsigned long serial = 0; // the grab's request: later raw key events are held keys
        QList<HeldEvent> events;
        Place place; // where the keys held were typed
    };

    void readEvents();
    void readEventsLater();
    void processEvent(XEvent& event);
    void hold(const XEvent& event);
    // Moves the core key events queued on the connection into the hold.
    void collectHeld();
    // Ends holding and types the keys held back; `typeThem` false drops them (another program
    // took the keyboard meanwhile: they are never typed into it).
    void endHold(bool typeThem);
    // Types the events again with XTest; `modifiers` are the key codes of the held modifiers,
    // `down` those of every key down as they are typed.
    void replay(const QList<HeldEvent>& events, const QList<int>& modifiers, const QList<int>& down);
    // replay(), recording the requests whose raw key events are keys typed again.
    void typeAgain(const QList<HeldEvent>& events, const QList<int>& modifiers, const QList<int>& down);
    void rawKey(int keycode);
    void focusChanged();
    bool focusIsPrivate();
    // Whether keys land at `at` now (a round trip).
    bool focusIsAt(const Place& at);
    // Reads the events queued on the connection now.
    void readQueued();
    // A key or click that may move the focus: characters wait until the program in front has
    // handled it and the accessibility bus told what it has to.
    // Raw key events of keys typed again (never reported as characters).
    bool typedAgain(unsigned long serial);
    bool keyboardHeldByOther();
    bool loadKeymap();
    void deliver(const Key& key);

    Pasteboard& m_ownClipboard;
    QByteArray m_displayName;
    Display* m_display = nullptr;
    bool m_xi2 = false;
    bool m_xtest = false;
    int m_xiOpcode = 0;
    int m_xkbEvent = 0;
    unsigned long m_activeWindowAtom = 0;
    unsigned long m_activeWindow = 0; // as last seen
    std::unique_ptr<QSocketNotifier> m_notifier;
    xcb_connection_t* m_xcb = nullptr;
    xkb_context* m_context = nullptr;
    xkb_keymap* m_keymap = nullptr;
    xkb_state* m_state = nullptr;
    bool m_private = false;
    bool m_probeGrab = true;       // look for another client's keyboard grab at the next key
    bool m_grabbedByOther = false; // as last seen
    QElapsedTimer m_sinceKey;
    std::function<void(const Key&)> m_handler;
    std::unique_ptr<ClipboardFetchFilter> m_fetchFilter;
    std::unique_ptr<AccessibleFocus> m_accessibleFocus;
    std::optional<Holding> m_hold;
    // Raw key events from the hold's grab up to this request were held keys: they are reported
    // when they are typed again, never as they came.
    unsigned long m_heldRawFrom = 0;
    unsigned long m_heldRawUntil = 0;
    QList<Key>* m_typedAhead = nullptr; // while holdKeys() looks at what came before its grab
    // The requests that typed held keys again: their raw events come with these serials.
    QList<std::pair<unsigned long, unsigned long>> m_typedAgain;
    bool m_dropLate = false; // the last hold's keys were dropped: so are any that come late
    // Keys pressed while the server worked on the hold's grab whose press did not come to the grab
    // (so far): they reached the window before holding began.
    QList<int> m_unsure;
    QTimer m_holdLimit;
};

} // namespace larkspan
