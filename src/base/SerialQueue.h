#pragma once

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace larkspan {

// Runs work items one after another, in the order handed over, on one background thread.
// Work items must not throw; results go back to the main thread by queued invocation.
class SerialQueue {
public:
    explicit SerialQueue(QString label);
    ~SerialQueue(); // finishes every queued item, then stops the thread

    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const QString& label() const { return m_label; }

    void enqueue(std::function<void()> work);

    // Blocks until every item handed over before the call has finished. Safe to call from any thread
    // except the queue's own (where it returns at once).
    void flush();

    bool isIdle() const;

private:
    void run();

    QString m_label;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::deque<std::function<void()>> m_items;
    quint64 m_enqueued = 0;
    quint64 m_finished = 0;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace larkspan
