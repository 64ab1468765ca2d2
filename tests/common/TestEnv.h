#pragma once

#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace larkspan::test {

// A private home for one test: HOME and the XDG folders point into a fresh temporary folder for
// the lifetime of the object, and are put back afterwards. No test touches a real user's files.
class ScopedHome {
public:
    ScopedHome();
    ~ScopedHome();
    QString path() const { return m_dir.path(); }
    QString dataHome() const;   // $XDG_DATA_HOME
    QString configHome() const; // $XDG_CONFIG_HOME

private:
    QTemporaryDir m_dir;
    QByteArray m_saved[5];
    bool m_had[5] = {};
};

// Spins the event loop until `done()` is true or `timeoutMs` passed; returns done().
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000);

QString fixturePath(const QString& name);

// For a test of writes into freed memory that happen inside Qt's code, which the sanitizer does not
// watch. In the test's own run: runs the current test again in a second process whose allocator
// fills every freed block (glibc without its per-thread cache, with MALLOC_PERTURB_; the
// sanitizer's free fill), so that such a write ends that run instead of passing unseen; records a
// failure unless it ended cleanly, and returns true (the caller returns). In that second process:
// returns false, and the caller runs the test's body.
bool ranAgainWithFreedMemoryFilled();

} // namespace larkspan::test
