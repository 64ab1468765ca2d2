// The storage key that the real program finds at its start in the test's home, to read what it
// wrote (none when no key store answers).
#pragma once

#include "platform/linux/FileKeyStore.h"
#include "platform/linux/SecretServiceKeyStore.h"
#include "support/AppPaths.h"
#include "support/EventLog.h"
#include "support/Vault.h"

#include <optional>

namespace larkspan::test {

inline std::optional<Vault> programVault()
{
    const AppPaths paths = AppPaths::standard();
    SecretServiceKeyStore secretService;
    FileKeyStore keyFile(paths.config);
    EventLog log(std::nullopt);
    return Vault::lookUpAndRecord({&secretService, &keyFile}, paths.keyLocationMarker(), log).vault;
}

} // namespace larkspan::test
