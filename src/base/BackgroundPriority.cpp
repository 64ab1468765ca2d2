/*
 * Keeps one process-wide thread priority in an atomic, so threads can read or replace it without a
 * lock.
 */
#include "base/BackgroundPriority.h"

#include <atomic>

namespace larkspan {

namespace {
std::atomic<QThread::Priority> g_priority{QThread::IdlePriority};
}

QThread::Priority backgroundPriority()
{
    return g_priority.load(std::memory_order_relaxed);
}

void setBackgroundPriority(QThread::Priority priority)
{
    g_priority.store(priority, std::memory_order_relaxed);
}

} // namespace larkspan
