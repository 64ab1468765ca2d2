/*
 * Keeps one process-wide registrar without owning it; the QPointer turns null when that object is
 * destroyed, so shared() can return null.
 */
#include "platform/HotKeyRegistrar.h"

#include <QPointer>

namespace larkspan {

namespace {
QPointer<HotKeyRegistrar>& sharedRegistrar()
{
    static QPointer<HotKeyRegistrar> registrar;
    return registrar;
}
} // namespace

HotKeyRegistrar* HotKeyRegistrar::shared() { return sharedRegistrar().data(); }

void HotKeyRegistrar::setShared(HotKeyRegistrar* registrar) { sharedRegistrar() = registrar; }

} // namespace larkspan
