#pragma once

#include <QUrl>

namespace larkspan {

// Hands a link or a file to the desktop (browser, maps, phone, calendar application).
class Launcher {
public:
    virtual ~Launcher() = default;
    // False when the desktop could not open it.
    virtual bool open(const QUrl& url) = 0;
};

} // namespace larkspan
