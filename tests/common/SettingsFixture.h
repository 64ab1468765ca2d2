#pragma once

#include "common/TestEnv.h"
#include "fakes/FakeLoginItem.h"
#include "settings/AppSettings.h"
#include "settings/DefaultsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <memory>
#include <ostream>

#include "common/PrintString.h"

namespace larkspan::test {

// A private settings domain (an INI file in a ScopedHome) and settings over it, with a fake login item.
class SettingsFixture {
public:
    SettingsFixture() : m_path(m_home.configHome() + QStringLiteral("/Larkspan/Larkspan.ini")) { }

    QString path() const { return m_path; }

    // Writes the INI file by hand, as another program or an earlier version would have left it.
    void writeIni(const QByteArray& body)
    {
        QDir().mkpath(QFileInfo(m_path).absolutePath());
        QFile file(m_path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write("[General]\n" + body);
    }

    QByteArray iniText() const
    {
        QFile file(m_path);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }

    // Settings over the file, as at a start of the application.
    AppSettings& open()
    {
        store = std::make_unique<DefaultsStore>(m_path);
        AppSettings::Services services;
        services.loginItem = &login;
        settings = std::make_unique<AppSettings>(*store, services);
        return *settings;
    }

    // The same settings read again from a copy of the file, so the INI text itself is parsed (a
    // QSettings file already open in this process is served from memory).
    AppSettings& reopenFromText()
    {
        settings.reset();
        store.reset();
        const QString copy = m_path + QStringLiteral(".%1.ini").arg(++m_copies);
        QFile::copy(m_path, copy);
        m_path = copy;
        return open();
    }

    FakeLoginItem login;
    std::unique_ptr<DefaultsStore> store;
    std::unique_ptr<AppSettings> settings;

private:
    ScopedHome m_home;
    QString m_path;
    int m_copies = 0;
};

} // namespace larkspan::test
