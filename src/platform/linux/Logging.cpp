#include "platform/linux/Logging.h"

namespace larkspan {

// Warnings and above are shown by default; debug lines only when asked for.
Q_LOGGING_CATEGORY(lcPlatform, "larkspan.platform", QtInfoMsg)
Q_LOGGING_CATEGORY(lcX11, "larkspan.platform.x11", QtInfoMsg)
Q_LOGGING_CATEGORY(lcCopies, "larkspan.platform.x11.copies", QtInfoMsg)
Q_LOGGING_CATEGORY(lcDBus, "larkspan.platform.dbus", QtInfoMsg)
Q_LOGGING_CATEGORY(lcKeyring, "larkspan.platform.keyring", QtInfoMsg)
Q_LOGGING_CATEGORY(lcMenus, "larkspan.platform.menus", QtInfoMsg)
Q_LOGGING_CATEGORY(lcAIServer, "larkspan.platform.ai", QtInfoMsg)

} // namespace larkspan
