#pragma once

#include "platform/LoginItem.h"

#include <QString>

namespace larkspan {

// Launch at login as an XDG autostart entry: "larkspan.desktop" in $XDG_CONFIG_HOME/autostart.
// Enabled while that file exists and neither hides itself nor is switched off for the desktop.
class AutostartLoginItem : public LoginItem {
public:
    // `program` is the command to start (by default the running executable). With no program and
    // a `noProgramReason`, turning the entry on is refused with that sentence.
    explicit AutostartLoginItem(QString program = QString(), QString noProgramReason = QString());

    bool isEnabled() const override;
    std::optional<QString> setEnabled(bool enabled) override;

    // $XDG_CONFIG_HOME/autostart/larkspan.desktop
    static QString entryPath();
    // The desktop entry written for `program`.
    static QByteArray entryText(const QString& program);

private:
    QString m_program;
    QString m_noProgramReason;
};

} // namespace larkspan
