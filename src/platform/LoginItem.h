#pragma once

#include <QString>

#include <optional>

namespace larkspan {

// The application's own entry among the programs the desktop starts at login.
class LoginItem {
public:
    virtual ~LoginItem() = default;

    // Whether the application is set to start at login.
    virtual bool isEnabled() const = 0;
    // Adds (true) or removes (false) the entry; gives a sentence describing the failure, or
    // nothing on success.
    virtual std::optional<QString> setEnabled(bool enabled) = 0;
};

} // namespace larkspan
