/*
 * Hands work from callers to a single thread through a locked deque. Two counters, of items handed
 * over and items finished, tell a flush when to stop waiting and whether the queue is idle.
 */
#include "base/SerialQueue.h"

#include <pthread.h>

namespace larkspan {

SerialQueue::SerialQueue(QString label) : m_label(std::move(label))
{
    m_thread = std::thread([this] { run(); });
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void SerialQueue::enqueue(std::function<void()> work)
{
    {
        std::lock_guard lock(m_mutex);
        m_items.push_back(std::move(work));
        ++m_enqueued;
    }
    m_wake.notify_one();
}

void SerialQueue::flush()
{
    if (std::this_thread::get_id() == m_thread.get_id())
        return;
    std::unique_lock lock(m_mutex);
    // Fixed at entry: with 5 handed over and 3 finished it waits for 5, and items added later
    // don't prolong the wait.
    const quint64 target = m_enqueued;
    m_done.wait(lock, [&] { return m_finished >= target; });
}

bool SerialQueue::isIdle() const
{
    std::lock_guard lock(m_mutex);
    return m_finished == m_enqueued;
}

void SerialQueue::run()
{
    const QByteArray name = m_label.right(15).toUtf8();
    pthread_setname_np(pthread_self(), name.constData());
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] { return m_stopping || !m_items.empty(); });
            if (m_items.empty())
                return; // stopping, nothing left
            work = std::move(m_items.front());
            m_items.pop_front();
        }
        // Runs unlocked, so the item can enqueue more work; it counts as finished only once it
        // returns.
        work();
        {
            std::lock_guard lock(m_mutex);
            ++m_finished;
        }
        m_done.notify_all();
    }
}

} // namespace larkspan
