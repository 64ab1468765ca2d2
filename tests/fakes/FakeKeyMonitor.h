#pragma once

#include "platform/KeyMonitor.h"

namespace larkspan::test {

// Keys are fed by the test through type(); the clipboard read answers with what `clipboard` holds
// (or never, while `holdClipboardRead` is set) and fetches are announced by fetch().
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

    // Each character of `text` as one key.
    void type(const QString& text)
    {
        for (QChar c : text)
            key({Key::Kind::text, QString(c)});
    }
    void key(const Key& key)
    {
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
    std::optional<QList<Pasteboard::Item>> clipboard = QList<Pasteboard::Item>{};
    std::function<void(std::optional<QList<Pasteboard::Item>>)> pendingRead;

private:
    std::function<void(const Key&)> m_handler;
    std::function<void()> m_fetched;
};

} // namespace larkspan::test
