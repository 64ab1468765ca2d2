#pragma once

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

namespace larkspan {

// The icon names an image provider was asked for and could draw nothing for: each is warned about
// once, and the list is there for the checks of the windows. Any thread.
class UnresolvedNames {
public:
    // True the first time `name` is noted.
    bool note(const QString& name)
    {
        QMutexLocker locker(&m_lock);
        if (m_names.contains(name))
            return false;
        m_names << name;
        return true;
    }

    QStringList names() const
    {
        QMutexLocker locker(&m_lock);
        return m_names;
    }

private:
    mutable QMutex m_lock;
    QStringList m_names;
};

} // namespace larkspan
