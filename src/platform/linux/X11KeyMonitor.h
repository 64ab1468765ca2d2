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
// events), on a display connection of its own. Focus changes (_NET_ACTIVE_WINDOW, and the window
// with the focus when a keyword was complete losing it) and clicks reset; the application's own
// windows and password prompts (pinentry, polkit agents, ssh-askpass) never yield characters, nor
// do password fields as AT-SPI reports them, nor keys typed while another client holds a keyboard
// grab (a lock screen, a password prompt); when the bus tells that the focus is in a password field,
// what was typed before does not count (it is reported as a reset).
//
// Keys are held with an active grab of the keyboard on this connection: the server keeps serving
// every other client. The focus and the keys down are read before anything is sent; an expansion's
// keys go out through XTest between an ungrab and a new grab, and the held keys are typed again with
// XTest after the ungrab that ends holding, each batch in one write under a server grab that nothing
// in it waits for (X11ServerGrab). Where the focus went meanwhile is told by the events: the keys
// held before it moved are sent to the window they were typed for (or counted as lost where it is
// gone or its program takes no sent keys), those after it go where the focus is. Main thread only.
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
    void whenKeysLost(std::function<void(int characters)> lost) override { m_lost = std::move(lost); }

    // A window class whose keys are private (password prompts): compared in lower case.
    static bool isPromptClass(const QByteArray& windowClass);
    // A window class whose program drops key events another program sends it (XTerm, unless told
    // otherwise).
    static bool refusesSentKeys(const QByteArray& windowClass);

    static constexpr int clipboardReadLimitMs = 1000;
    static constexpr int grabProbePauseMs = 5000;
    // The most key events held back at once: past it holding ends and they are typed at once.
    static constexpr int maxHeldEvents = 1000;

private:
    // One key event held back, as the server reported it to the grab.
    struct HeldEvent {
        int keycode = 0;
        bool press = false;
        unsigned int state = 0; // the modifiers and group then
        unsigned long time = 0;
    };
    struct Holding {
        unsigned long serial = 0; // the grab's request: later raw key events are held keys
        QList<HeldEvent> events;
        Place place;                // where the keys held were typed
        quint64 moves = 0;          // m_focusMoves when holding began
        qsizetype movedAt = -1;     // the first event held after the focus left the place
        bool keyboardTaken = false; // another program grabbed the keyboard in a moment it was free
    };
    // Requests that typed held keys again, whose raw events are reported as typed, until a key among
    // them that may move the focus (`tainted`: the rest as resets only).
    struct TypedAgain {
        unsigned long from = 0;
        unsigned long until = 0;
        bool tainted = false;
    };

    void readEvents();
    void readEventsLater();
    void processEvent(XEvent& event);
    void hold(const XEvent& event);
    // Moves the core key events queued on the connection into the hold.
    void collectHeld();
    // Ends holding: the keys held for the place are typed there again if it still has the focus;
    // those held before the focus left it are sent to its window, those after are typed where the
    // focus is now.
    void endHold();
    // The focus left the window it was in when a keyword was complete, or `newActiveWindow`: the
    // desktop made another window the active one.
    void focusMoved(bool newActiveWindow);
    // Watches `window` (the focus) for losing the focus or going away.
    void watch(unsigned long window);
    // Types the events again with XTest; `modifiers` are the key codes of the held modifiers,
    // `down` those of every key down as they are typed. Queues requests only.
    void replay(const QList<HeldEvent>& events, const QList<int>& modifiers, const QList<int>& down);
    // Ends holding and types the events again with XTest, in batches that each leave in one write
    // under a server grab, the keyboard grabbed again between them (the keys held meanwhile are
    // added). The number of characters that could not be typed.
    int typeAgain(QList<HeldEvent> events);
    // Sends the events to `window`, where they were typed, not through the keyboard; the number of
    // characters among them that could not be.
    int sendTo(unsigned long window, const QList<HeldEvent>& events);
    int characters(const QList<HeldEvent>& events) const;
    // A raw key event, reported; true when it may move the focus (reported as a reset).
    bool rawKey(int keycode);
    void focusChanged();
    bool focusIsPrivate();
    // Whether keys land at `at` now (a round trip); `sameWindow`: in its windows, maybe not its
    // control.
    bool focusIsAt(const Place& at, bool* sameWindow = nullptr);
    // Reads the events queued on the connection now.
    void readQueued();
    // The typed-again requests a raw key event with `serial` belongs to, or null.
    TypedAgain* typedAgain(unsigned long serial);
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
    QList<TypedAgain> m_typedAgain;
    // The last hold's place, where keys held by its grab but read only after it ended were typed,
    // when the focus left it or another program took the keyboard: they are sent there.
    std::optional<Place> m_lateTo;
    std::optional<Place> m_destination; // where keys were last held for: where a paste went
    unsigned long m_watched = 0;        // the focus window watched (0: none)
    bool m_watchedGone = false;         // it was destroyed
    bool m_watchedRefuses = false;      // its program drops keys sent to it
    quint64 m_focusMoves = 0;
    bool m_ending = false; // endHold() runs
    std::function<void(int)> m_lost;
    // Keys pressed while the server worked on the hold's grab whose press did not come to the grab
    // (so far): they reached the window before holding began.
    QList<int> m_unsure;
    QTimer m_holdLimit;
};

} // namespace larkspan
