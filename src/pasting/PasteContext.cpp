/*
 * Remembers the application's identity and name and signals only when one of them differs, so
 * repeated updates stay quiet.
 */
#include "pasting/PasteContext.h"

namespace larkspan {

void PasteContext::update(const std::optional<RunningApp>& app)
{
    const auto bundleID = app ? app->bundleID : std::nullopt;
    const auto name = app ? app->name : std::nullopt;
    if (bundleID == m_bundleID && name == m_appName)
        return;
    m_bundleID = bundleID;
    m_appName = name;
    Q_EMIT changed();
}

} // namespace larkspan
