/*
 * Passes valid URLs to the desktop's handler; an empty or malformed one returns false.
 */
#include "platform/linux/DesktopLauncher.h"

#include <QDesktopServices>

namespace larkspan {

bool DesktopLauncher::open(const QUrl& url)
{
    if (!url.isValid())
        return false;
    return QDesktopServices::openUrl(url);
}

} // namespace larkspan
