#pragma once

#include <QLoggingCategory>

// Developer logs of the Linux implementations: why a display, bus or keyring call failed, in the
// terms of that system. The user-facing consequence, if any, is recorded by the caller.
namespace larkspan {

Q_DECLARE_LOGGING_CATEGORY(lcPlatform) // larkspan.platform: desktop files, autostart, launching
Q_DECLARE_LOGGING_CATEGORY(lcX11)      // larkspan.platform.x11: the display, hot keys, typing
Q_DECLARE_LOGGING_CATEGORY(lcCopies)   // larkspan.platform.x11.copies: copies passed over unread
Q_DECLARE_LOGGING_CATEGORY(lcDBus)     // larkspan.platform.dbus: lock signals, the search provider
Q_DECLARE_LOGGING_CATEGORY(lcKeyring)  // larkspan.platform.keyring: the Secret Service
Q_DECLARE_LOGGING_CATEGORY(lcAIServer) // larkspan.platform.ai: the local model server
Q_DECLARE_LOGGING_CATEGORY(lcMenus)    // larkspan.platform.menus: each popup menu shown and hidden

} // namespace larkspan
