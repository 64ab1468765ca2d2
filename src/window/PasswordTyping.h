#pragma once

#include "platform/Authenticator.h"

#include <QObject>
#include <QPointer>

#include <array>
#include <cstddef>

namespace larkspan {

// Keeps a password being typed out of the text field it is typed into. It takes the field's keys,
// pastes and input-method text before the field sees them, into a buffer of its own that is wiped
// when the password is taken out (as bytes that are wiped in turn) and whenever it is erased; the
// field shows only as many placeholder characters, so neither its text nor its undo history ever
// holds the password. The middle button (the primary selection) and drops are refused. Return
// asks for the password to be taken (submitRequested); Tab and Escape are left to the window.
// From the first character typed, the process cannot be dumped (no core file, no reading of its
// memory by the user's other programs), for the rest of the run. Main thread only.
class PasswordTyping : public QObject {
    Q_OBJECT

public:
    static constexpr std::size_t kLongestPassword = 1024; // characters (UTF-16 code units) kept

    explicit PasswordTyping(QObject* parent = nullptr);
    ~PasswordTyping() override;

    // The field (a text field with a "text" property) whose typing comes here from now on; what was
    // typed into another one is erased. Null lets go.
    void takeTypingOf(QObject* field);
    QObject* field() const { return m_field; }

    // Characters typed so far (what the field shows as placeholders).
    int length() const { return int(m_length); }
    bool isEmpty() const { return m_length == 0; }
    // The password typed, taken out: the buffer and the field are emptied.
    Password take();
    // Forgets what was typed and empties the field.
    void erase();

    bool eventFilter(QObject* watched, QEvent* event) override;

Q_SIGNALS:
    // Return or Enter in the field.
    void submitRequested();

private:
    void type(QStringView text);
    void show();

    QPointer<QObject> m_field;
    std::array<char16_t, kLongestPassword> m_typed{};
    std::size_t m_length = 0;
};

} // namespace larkspan
