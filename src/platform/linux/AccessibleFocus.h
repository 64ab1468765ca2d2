#pragma once

#include <QDBusConnection>
#include <QObject>

#include <optional>

class QDBusMessage;

namespace larkspan {

// The focused control as the accessibility bus (AT-SPI) reports it: which control it is, and
// whether it is a password field on the screen (its role, and for a password field whether it
// shows, are asked for once per focus change, asynchronously, and kept until the next one).
// Without an accessibility bus it never reports a control. Main thread only.
class AccessibleFocus : public QObject {
    Q_OBJECT

public:
    static constexpr uint passwordTextRole = 40; // ATSPI_ROLE_PASSWORD_TEXT
    static constexpr uint showingState = 25;     // ATSPI_STATE_SHOWING, a bit of the first word

    AccessibleFocus();
    ~AccessibleFocus() override;

    void start();
    void stop();
    // Connected to the accessibility bus, and the registry passes on focus events to here.
    bool isListening() const { return m_running && m_registered && m_bus.has_value(); }
    bool passwordFocused() const { return m_password; }
    // The control last reported focused ("<bus name> <object path>"); empty when none was since the
    // window changed.
    QString focusedField() const { return m_field; }
    // The focused window changed: what was known of the old control no longer holds.
    void windowChanged();

Q_SIGNALS:
    // What the control that took the focus last is has been read (passwordFocused() says it).
    void focusRead();
    // The focused control turned out to be a password field.
    void passwordFieldFocused();

private Q_SLOTS:
    void stateChanged(const QDBusMessage& message);

private:
    void connectBus(const QString& address);
    void askShowing(quint64 generation, const QString& service, const QString& path);

    std::optional<QDBusConnection> m_bus;
    bool m_running = false;
    bool m_registered = false;
    bool m_password = false;
    QString m_field;
    quint64 m_focusGeneration = 0;
};

} // namespace larkspan
