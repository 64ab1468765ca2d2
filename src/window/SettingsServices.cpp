/*
 * Keeps the program's parts for the settings screens and supplies the system clock when none was
 * given.
 */
#include "window/SettingsServices.h"

#include "base/Clock.h"

namespace larkspan {

SettingsServices::SettingsServices(Parts parts, QObject* parent) : QObject(parent), m_parts(std::move(parts)) { }

Clock& SettingsServices::clock() const
{
    return m_parts.clock ? *m_parts.clock : Clock::system();
}

} // namespace larkspan
