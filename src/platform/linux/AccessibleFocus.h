#pragma once

#include <QDBusConnection>
#include <QObject>

#include <optional>

class QDBusMessage;

namespace larkspan {

// Whether the focused control is a password field, as the accessibility bus (AT-SPI) reports it:
// the role of the control that gained focus is asked for once per focus change, asynchronously,
// and kept until the next one. Without an accessibility bus it never reports a password field.
// Main thread only.
class AccessibleFocus : public QObject {
    Q_OBJECT

public:
    static constexpr uint passwordTextRole = 40; // ATSPI_ROLE_PASSWORD_TEXT

    AccessibleFocus();
    ~AccessibleFocus() override;

    void start();
    void stop();
    bool passwordFocused() const { return m_password; }
    // The focused window changed: what was known of the old control no longer holds.
    void windowChanged();

private Q_SLOTS:
    void stateChanged(const QDBusMessage& message);

private:
    void connectBus(const QString& address);

    std::optional<QDBusConnection> m_bus;
    bool m_running = false;
    bool m_password = false;
    quint64 m_focusGeneration = 0;
};

} // namespace larkspan
