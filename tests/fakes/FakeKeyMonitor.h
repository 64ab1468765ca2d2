#pragma once

#include "platform/KeyMonitor.h"

namespace larkspan::test {

// Keys are fed by the test through type(); the clipboard read answers with what `clipboard` holds
// (or never, while `holdClipboardRead` is set) and fetches are announced by fetch(). With
// `canHold`, keys typed while holding are kept back until releaseKeys(), and delivered only when
// the test calls typeReleased() (on the desktop they come back through the event loop); keys
// pressed ahead are sent through `ahead`, each recorded in `aheadPresses` too.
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
    void readClipboard(std::function<void(std::optional<QList<Pasteboard::Item>>)> done) override
    {
        ++clipboardReads;
        if (holdClipboardRead)
            pendingRead = std::move(done);
        else
            done(clipboard);
    }
    void whenClipboardFetched(std::function<void()> fetched) override { m_fetched = std::move(fetched); }
    Hold holdKeys() override
    {
        ++holds;
        if (!canHold || holding)
            return {holding, {}};
        holding = true;
        // Keys released earlier that are in the window already but not yet reported came before.
        return {true, std::exchange(m_arriving, {}) + std::exchange(typedAhead, {})};
    }
    bool pressAhead(KeySender::Key key, int modifiers, int count) override
    {
        if (!holding)
            return false;
        aheadPresses += count;
        for (int i = 0; i < count && ahead; ++i)
            ahead->press(key, modifiers);
        return true;
    }
    void releaseKeys() override
    {
        if (!holding)
            return;
        holding = false;
        ++releases;
        released += std::exchange(held, {});
    }
    // Ends holding as the desktop does by itself (a click, the time limit).
    void endHoldingAlone() { releaseKeys(); }
    // The keys released so far are typed into the window at once, then reported one by one.
    void typeReleased()
    {
        m_arriving = std::exchange(released, {});
        if (typedIntoWindow) {
            for (const Key& k : std::as_const(m_arriving))
                typedIntoWindow(k);
        }
        while (!m_arriving.isEmpty()) {
            const Key k = m_arriving.takeFirst();
            if (m_handler)
                m_handler(k);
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
    bool canHold = false;
    bool holding = false;
    int holds = 0;
    int releases = 0;
    int aheadPresses = 0;
    KeySender* ahead = nullptr;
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
    QList<Key> m_arriving; // released keys in the window, not yet reported
};

} // namespace larkspan::test
