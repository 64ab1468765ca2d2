#pragma once

#include <QString>

namespace larkspan {

// One running Larkspan per user session: an exclusive lock (flock) on a file, held for as long as
// the process runs and let go by the kernel when it ends, however it ends. Taken before anything
// else starts, so a second start can never touch the history, the socket or the tray.
class InstanceLock {
public:
    // Tries to take the lock on `path` (the file is made 0600, its folder 0700, when missing).
    explicit InstanceLock(const QString& path);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // This process holds the lock.
    bool isHeld() const { return m_fd >= 0; }
    // Another process holds it (not: the file could not be made, where nobody can tell).
    bool isHeldElsewhere() const { return m_heldElsewhere; }

    // Where the lock lives: the user's runtime folder ($XDG_RUNTIME_DIR), else `fallbackFolder`;
    // the demonstration mode has a lock of its own.
    static QString path(const QString& fallbackFolder, bool demo);

private:
    int m_fd = -1;
    bool m_heldElsewhere = false;
};

} // namespace larkspan
