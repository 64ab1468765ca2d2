/*
 * Logs each URL, even when `succeeds` makes it report failure.
 */
#include "fakes/FakeLauncher.h"

namespace larkspan {

bool FakeLauncher::open(const QUrl& url)
{
    opened.append(url);
    return succeeds;
}

} // namespace larkspan
