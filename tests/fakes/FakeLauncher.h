#pragma once

#include "platform/Launcher.h"

#include <QList>

namespace larkspan {

// Records what would have been opened instead of opening it.
class FakeLauncher final : public Launcher {
public:
    bool open(const QUrl& url) override;

    QList<QUrl> opened;
    bool succeeds = true;
};

} // namespace larkspan
