#pragma once

#include "platform/Launcher.h"

namespace larkspan {

// Opens links and files with the desktop's default handler (xdg-open through QDesktopServices).
class DesktopLauncher final : public Launcher {
public:
    bool open(const QUrl& url) override;
};

} // namespace larkspan
