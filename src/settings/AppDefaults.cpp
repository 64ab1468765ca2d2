/*
 * Opens the one settings store of the program: the user's file, or in demonstration mode a second
 * file that is emptied and pre-set from the environment.
 */
#include "settings/AppDefaults.h"

#include <QDir>

namespace larkspan {

QString AppDefaults::standardPath(const QString& configDirectory)
{
    return configDirectory + QStringLiteral("/Larkspan.ini");
}

QString AppDefaults::demoPath(const QString& configDirectory)
{
    return configDirectory + QLatin1Char('/') + QLatin1String(demoSuite) + QStringLiteral(".ini");
}

std::unique_ptr<DefaultsStore> AppDefaults::open(const QString& configDirectory, const Choice& choice)
{
    QDir().mkpath(configDirectory);
    if (!choice.demo)
        return std::make_unique<DefaultsStore>(standardPath(configDirectory));

    auto demo = std::make_unique<DefaultsStore>(demoPath(configDirectory));
    // Has to come before removeAll(): the fallback returns the user's own store, which must be
    // neither wiped nor pre-set.
    if (!demo->isWritable())
        return std::make_unique<DefaultsStore>(standardPath(configDirectory));

    const auto isOne = [&](const char* name) {
        return choice.environment.value(QString::fromLatin1(name)) == QLatin1String("1");
    };
    demo->removeAll();
    // The stored flag is the reverse of the variable: LARKSPAN_DEMO_WELCOME=1 stores false. Only
    // the exact text "1" counts; "true" stores true here, like an unset variable.
    demo->setValue(QStringLiteral("hasSeenWelcome"), !isOne("LARKSPAN_DEMO_WELCOME"));
    if (!isOne("LARKSPAN_DEMO_WHATSNEW")) {
        if (choice.version.isEmpty())
            demo->remove(QStringLiteral("whatsNewSeen"));
        else
            demo->setValue(QStringLiteral("whatsNewSeen"), choice.version);
    }
    if (isOne("LARKSPAN_DEMO_API"))
        demo->setValue(QStringLiteral("apiEnabled"), true);
    if (choice.spotlight)
        demo->setValue(QStringLiteral("spotlightEnabled"), true);
    return demo;
}

} // namespace larkspan
