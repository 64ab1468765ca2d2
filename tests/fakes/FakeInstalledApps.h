#pragma once

#include "platform/InstalledApps.h"

#include <QHash>

namespace larkspan::test {

// Installed applications by identity, as the test lists them.
class FakeInstalledApps : public InstalledApps {
public:
    std::optional<App> locate(const QString& identity) const override
    {
        const auto it = byIdentity.constFind(identity);
        if (it == byIdentity.constEnd())
            return std::nullopt;
        return *it;
    }
    QHash<QString, App> byIdentity;
};

} // namespace larkspan::test
