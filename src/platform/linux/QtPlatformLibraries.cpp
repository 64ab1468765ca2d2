#include "platform/linux/QtPlatformLibraries.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <dlfcn.h>

namespace larkspan::QtPlatformLibraries {

namespace {

// A module name as the environment gives it, usable in a file name: lowercase letters and digits.
bool isPlainName(const QString& name)
{
    return !name.isEmpty() && std::all_of(name.cbegin(), name.cend(), [](QChar c) {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
    });
}

// Whether Qt is going to take the xcb platform.
bool takesXcb(const Choice& choice)
{
    const QProcessEnvironment& environment = choice.environment;
    // Plugins from other folders, or a platform named on the command line: Qt's own choice.
    if (environment.contains(QStringLiteral("QT_PLUGIN_PATH"))
        || environment.contains(QStringLiteral("QT_QPA_PLATFORM_PLUGIN_PATH")))
        return false;
    for (const QString& argument : choice.arguments) {
        if (argument.startsWith(QLatin1String("-platform")) || argument.startsWith(QLatin1String("--platform")))
            return false;
    }
    if (environment.value(QStringLiteral("DISPLAY")).isEmpty())
        return false;
    const QString platform = environment.value(QStringLiteral("QT_QPA_PLATFORM"));
    if (!platform.isEmpty()) {
        // "xcb", "xcb:options" or a list whose first member is one of those.
        const QString first = platform.section(QLatin1Char(';'), 0, 0).section(QLatin1Char(':'), 0, 0).trimmed();
        return first == QLatin1String("xcb");
    }
    // Unset: a Wayland session may be served by Wayland's plugin.
    return environment.value(QStringLiteral("XDG_SESSION_TYPE")) != QLatin1String("wayland")
           && !environment.contains(QStringLiteral("WAYLAND_DISPLAY"));
}

} // namespace

QStringList wanted(const Choice& choice)
{
    if (choice.pluginFolder.isEmpty() || !takesXcb(choice))
        return {};
    const QString platformPlugin = choice.pluginFolder + QStringLiteral("/platforms/libqxcb.so");
    if (!QFileInfo::exists(platformPlugin))
        return {};
    // The platform plugin, the cursor library it opens on its own when it connects, and the input
    // context it asks for ("compose" unless the environment names another).
    QStringList libraries{platformPlugin, QStringLiteral("libXcursor.so.1")};
    const QString module = choice.environment.value(QStringLiteral("QT_IM_MODULE"), QStringLiteral("compose"));
    if (isPlainName(module)) {
        const QString inputContext =
            choice.pluginFolder
            + QStringLiteral("/platforminputcontexts/lib%1platforminputcontextplugin.so").arg(module);
        if (QFileInfo::exists(inputContext))
            libraries << inputContext;
    }
    return libraries;
}

int loadAhead(const QStringList& libraries)
{
    int loaded = 0;
    for (const QString& library : libraries) {
        if (::dlopen(QFile::encodeName(library).constData(), RTLD_LAZY | RTLD_LOCAL))
            ++loaded;
    }
    return loaded;
}

} // namespace larkspan::QtPlatformLibraries
