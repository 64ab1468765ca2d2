#pragma once

#include "platform/AppActivation.h"

#include <QObject>
#include <QString>

#include <optional>

namespace larkspan {

// The application that was in front when the window opened, for the window's suggestions.
class PasteContext : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString bundleID READ bundleIDText NOTIFY changed)
    Q_PROPERTY(QString appName READ appNameText NOTIFY changed)

public:
    explicit PasteContext(QObject* parent = nullptr) : QObject(parent) { }

    std::optional<QString> bundleID() const { return m_bundleID; }
    std::optional<QString> appName() const { return m_appName; }

    // Takes the application's identity and name, or clears both when there is none.
    void update(const std::optional<RunningApp>& app);

Q_SIGNALS:
    void changed();

private:
    QString bundleIDText() const { return m_bundleID.value_or(QString()); }
    QString appNameText() const { return m_appName.value_or(QString()); }

    std::optional<QString> m_bundleID;
    std::optional<QString> m_appName;
};

} // namespace larkspan
