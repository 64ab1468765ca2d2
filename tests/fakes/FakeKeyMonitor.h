#pragma once

#include "platform/KeyMonitor.h"

namespace larkspan::test {

// Keys are fed by the test through type(); the clipboard read answers with what `clipboard` holds
// (or never, while `holdClipboardRead` is set) and fetches are announced by fetch(). The focus is
// at `here`, which the test moves. Holding succeeds while the focus is at the place asked for and
// typing is allowed; keys pressed ahead go to `ahead` (each press also kept in `pressed`), and
// `duringPress` runs as they go out (the user typing in that moment). Holding lasts until
// releaseKeys(). Keys typed while holding are kept back until then, and typed into the window only
// when the test calls typeReleased() (on the desktop they come back through the event loop),
// reported as typed up to the first reset among them, the rest as resets.
class FakeKeyMonitor : public KeyMonitor {
public:
    bool isAvailable() const override { return available; }
    bool start(std::function<void(const Key&)> handler) override
    {
        m_handler = std::move(handler);
        running = true;
        ++starts;
        return true;
    }
    void stop() override
    {
        m_handler = nullptr;
        running = false;
    }
    bool isRunning() const override { return running; }
    bool mayType() override { return typingAllowed; }
    Place place() override { return here; }
    void readClipboard(std::function<void(std::optional<QList<Pasteboard::Item>>)> done) override
    {
        ++clipboardReads;
        if (holdClipboardRead)
            pendingRead = std::move(done);
        else
            done(clipboard);
    }
    void whenClipboardFetched(std::function<void()> fetched) override { m_fetched = std::move(fetched); }
    void whenKeysLost(std::function<void(int)> lost) override { m_lost = std::move(lost); }
    // Characters typed during a hold that could not be delivered.
    void loseKeys(int characters)
    {
        if (m_lost)
            m_lost(characters);
    }
    Hold holdKeys(const Place& at) override
    {
        ++holds;
        // Keys released earlier that are in the window already but not yet reported came before.
        Hold result{false, std::exchange(m_arriving, {}) + std::exchange(typedAhead, {})};
        if (holding || !typingAllowed || !(at == here))
            return result;
        holding = true;
        m_heldAt = at;
        result.held = true;
        return result;
    }
    bool pressAhead(const QList<Press>& presses) override
    {
        if (!holding)
            return false;
        if (duringPress)
            duringPress();
        if (!(m_heldAt == here)) {
            holding = false;
            held.clear();
            return false;
        }
        for (const Press& press : presses) {
            pressed << press;
            for (int i = 0; i < press.count && ahead; ++i)
                ahead->press(press.key, press.modifiers);
        }
        return true;
    }
    void releaseKeys() override
    {
        if (!holding)
            return;
        holding = false;
        ++releases;
        // Typed for the place held for: dropped when the focus is elsewhere now.
        if (m_heldAt == here)
            released += std::exchange(held, {});
        else
            held.clear();
    }
    // The keys released so far are typed into the window at once, then reported one by one: as
    // typed up to the first reset among them (it may have moved the focus), the rest as a reset.
    void typeReleased()
    {
        m_arriving = std::exchange(released, {});
        if (typedIntoWindow) {
            for (const Key& k : std::as_const(m_arriving))
                typedIntoWindow(k);
        }
        bool tainted = false;
        while (!m_arriving.isEmpty()) {
            const Key key = m_arriving.takeFirst();
            tainted = tainted || key.kind == Key::Kind::reset;
            if (m_handler)
                m_handler(tainted ? Key{Key::Kind::reset, {}} : key);
        }
    }

    // Each character of `text` as one key.
    void type(const QString& text)
    {
        for (QChar c : text)
            key({Key::Kind::text, QString(c)});
    }
    void key(const Key& key)
    {
        if (holding) {
            held.append(key);
            return;
        }
        if (typedIntoWindow)
            typedIntoWindow(key);
        if (m_handler)
            m_handler(key);
    }
    void fetch()
    {
        if (auto fetched = std::exchange(m_fetched, nullptr))
            fetched();
    }
    bool fetchWatched() const { return bool(m_fetched); }

    bool available = true;
    bool running = false;
    bool typingAllowed = true;
    bool holdClipboardRead = false;
    int starts = 0;
    int clipboardReads = 0;
    Place here{770, 770, QStringLiteral(":1.5 /field/1")};
    bool holding = false;
    int holds = 0;
    int releases = 0;
    QList<Press> pressed;
    KeySender* ahead = nullptr;
    std::function<void()> duringPress;
    QList<Key> typedAhead; // what the next hold finds typed before it began
    QList<Key> held;       // typed while holding
    QList<Key> released;   // released, not yet typed
    // Told of every key that reaches the window in front (typed, or typed again when released).
    std::function<void(const Key&)> typedIntoWindow;
    std::optional<QList<Pasteboard::Item>> clipboard = QList<Pasteboard::Item>{};
    std::function<void(std::optional<QList<Pasteboard::Item>>)> pendingRead;

private:
    std::function<void(const Key&)> m_handler;
    std::function<void()> m_fetched;
    std::function<void(int)> m_lost;
    Place m_heldAt;
    QList<Key> m_arriving; // released keys in the window, not yet reported
};

} // namespace larkspan::test
