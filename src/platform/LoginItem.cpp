/*
 * Holds one process-wide pointer, null until set and never deleted here, in an atomic.
 */
#include "platform/LoginItem.h"

#include <atomic>

namespace larkspan {

namespace {
std::atomic<LoginItem*> sharedItem{nullptr};
}

LoginItem* LoginItem::shared() { return sharedItem.load(); }

void LoginItem::setShared(LoginItem* item) { sharedItem.store(item); }

} // namespace larkspan
