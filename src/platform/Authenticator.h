#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstddef>
#include <functional>
#include <memory>

namespace larkspan {

// A password on its way to the check. Its bytes (UTF-8) are overwritten when it is dropped, and it
// cannot be copied, so no second copy is left behind by accident. The QString it was made from is
// the caller's: Qt's strings cannot be wiped reliably.
class Password {
public:
    Password() = default;
    explicit Password(const QString& text);
    // Encoded straight into its own bytes: no other copy of the text is made on the way.
    explicit Password(QStringView text);
    ~Password();
    Password(Password&& other) noexcept;
    Password& operator=(Password&& other) noexcept;
    Password(const Password&) = delete;
    Password& operator=(const Password&) = delete;

    const char* data() const { return m_bytes.get(); }
    std::size_t size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }

private:
    void wipe();

    std::unique_ptr<char[]> m_bytes; // NUL-terminated
    std::size_t m_size = 0;
};

// Proves that the person at the keyboard is the user running this program, by their login password.
class Authenticator {
public:
    enum class Outcome {
        passed,
        failed,      // the wrong password, or the system wanted more than a password
        unavailable, // no check could run: the history must stay locked
    };
    struct Answer {
        Outcome outcome = Outcome::failed;
        QStringList messages; // what the system said during the check, for the user to read
        QString problem;      // why no check could run (unavailable only)
        bool operator==(const Answer&) const = default;
    };

    virtual ~Authenticator() = default;

    // Checks `password`; `reason` says why it is asked for. Answers exactly once, on the thread of
    // `context`, and not at all when `context` is gone by then. Never blocks the caller.
    virtual void check(const QString& reason, Password password, QObject* context,
                       std::function<void(Answer)> done) = 0;
};

} // namespace larkspan
