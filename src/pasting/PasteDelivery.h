#pragma once

#include "base/Clock.h"
#include "platform/KeySender.h"
#include "platform/Pasteboard.h"
#include "platform/PrimarySelection.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace larkspan {

// Sends a paste into the window in front as its program takes one (TerminalEmulators): Ctrl+V, or
// Ctrl+Shift+V in a terminal emulator. A terminal that has no key for the clipboard is lent the
// PRIMARY selection: the text goes on it for that one paste and Shift+Insert is sent; what PRIMARY
// held comes back once the terminal has fetched the text (or fetchLimitMs after the key, when it
// never asks): a text as it was, offered again by this application; anything else (nothing, a
// password manager's offer, what could not be read in time) by giving PRIMARY up, so that nothing
// of the paste is left on it. Whoever selects something meanwhile keeps their selection. Pastes
// that come while PRIMARY is lent wait their turn (at most maxWaiting), each fetched before the
// next is offered. One for the application, shared by every road that pastes. Main thread only.
class PasteDelivery : public QObject {
    Q_OBJECT

public:
    // Sends one press of `key` with exactly `modifiers` (KeySender's) into the window in front.
    using Press = std::function<void(KeySender::Key key, int modifiers)>;

    // Without `primary` a paste into a terminal that has no key for the clipboard only rings the
    // bell (the text stays on the clipboard).
    PasteDelivery(KeySender& keys, PrimarySelection* primary, Clock& clock, QObject* parent = nullptr);
    ~PasteDelivery() override;

    // Whether a paste into `destination` goes through PRIMARY.
    static bool throughPrimary(const std::optional<QString>& destination);
    // What such a paste offers on PRIMARY: the plain text `board` holds now, with its markers (a
    // password manager's hint goes along); none when it holds no text.
    static std::optional<Pasteboard::Item> offerFrom(const Pasteboard& board);

    // Pastes into the window in front, whose program is `destination`. `offer` is what PRIMARY is
    // lent for a terminal that has no key for the clipboard (offerFrom(); none: nothing to paste,
    // the bell rings); `press` sends the keys (none: the key sender). True when the destination
    // reads the clipboard (the caller keeps it there until it has been fetched); false when the
    // paste goes through PRIMARY, and then `fetched` is called once: when the terminal has taken
    // the text (or was given up on), or at once when nothing could be offered; and `asked` once,
    // before it: the moment the terminal asks for the text (or it was given up on, or nothing
    // was offered).
    bool paste(const std::optional<QString>& destination, const std::optional<Pasteboard::Item>& offer,
               Press press = {}, std::function<void()> fetched = {}, std::function<void()> asked = {});

    // paste() as a function (the snippet expander's SnippetExpander::Paste), `text` offered where
    // PRIMARY is lent. Once this is gone it sends nothing and answers true.
    using PasteFunction = std::function<bool(const std::optional<QString>& destination, const Pasteboard::Item& text,
                                             Press press, std::function<void()> fetched, std::function<void()> asked)>;
    PasteFunction asFunction();

    // PRIMARY is lent to a paste, or about to be.
    bool isLending() const { return m_phase != Phase::idle; }

    static constexpr int fetchLimitMs = 2000; // a terminal that never asks for the text
    static constexpr int afterFetchMs = 150;  // the terminal takes the whole text
    static constexpr int maxWaiting = 16;

private:
    struct Lend {
        Pasteboard::Item offer;
        Press press;
        std::function<void()> fetched;
        std::function<void()> asked;
    };
    enum class Phase { idle, reading, lent };

    void lendNext();
    // PRIMARY gets back what it held before the first of the pastes.
    void giveBack();

    KeySender& m_keys;
    PrimarySelection* m_primary;
    Clock& m_clock;
    QList<Lend> m_waiting;
    std::optional<PrimarySelection::Held> m_saved; // what PRIMARY held
    Phase m_phase = Phase::idle;
    quint64 m_turn = 0; // the step the delayed calls belong to
};

} // namespace larkspan
