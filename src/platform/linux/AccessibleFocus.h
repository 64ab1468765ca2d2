#pragma once

#include <QDBusConnection>
#include <QObject>

#include <optional>

class QDBusMessage;

namespace larkspan {

// Whether the focused control is a password field on the screen, as the accessibility bus (AT-SPI)
// reports it: the role of the control that gained focus, and for a password field whether it
// shows, are asked for once per focus change, asynchronously, and kept until the next one. Without
// an accessibility bus it never reports a password field. Main thread only.
class AccessibleFocus : public QObject {
    Q_OBJECT

public:
    static constexpr uint passwordTextRole = 40; // ATSPI_ROLE_PASSWORD_TEXT
    static constexpr uint showingState = 25;     // ATSPI_STATE_SHOWING, a bit of the first word

    AccessibleFocus();
    ~AccessibleFocus() override;

    void start();
    void stop();
    bool passwordFocused() const { return m_password; }
    // The focused window changed: what was known of the old control no longer holds.
    void windowChanged();

Q_SIGNALS:
    // What the control that took the focus last is has been read (passwordFocused() says it).
    void focusRead();

private Q_SLOTS:
    void stateChanged(const QDBusMessage& message);

private:
    void connectBus(const QString& address);
    void askShowing(quint64 generation, const QString& service, const QString& path);

    std::optional<QDBusConnection> m_bus;
    bool m_running = false;
    bool m_password = false;
    quint64 m_focusGeneration = 0;
};

} // namespace larkspan
