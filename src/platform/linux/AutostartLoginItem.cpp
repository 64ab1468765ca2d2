/*
 * Switches starting at login on and off through a desktop entry in the user's autostart folder;
 * that file is the only record of the setting. setEnabled() writes the file from entryText() or
 * deletes it, and returns a sentence on failure or nothing on success. isEnabled() reads the file
 * anew on each call, so an edit made by another program, such as a Hidden key, counts too.
 */
#include "platform/linux/AutostartLoginItem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace larkspan {

namespace {

// Quotes an argument of the Exec key as the desktop entry format asks: inside double quotes,
// backslash before '"', '`', '$' and '\'; a literal '%' is written "%%".
QString quoteExecArgument(const QString& arg)
{
    static const QString reserved = QStringLiteral(" \t\n\r\"'\\><~|&;$*?#()`%");
    // An empty argument has to be written as "" or it would vanish from the command line.
    bool needsQuotes = arg.isEmpty();
    for (QChar c : arg)
        if (reserved.contains(c))
            needsQuotes = true;
    QString escaped;
    for (QChar c : arg) {
        if (c == QLatin1Char('%')) {
            escaped += QStringLiteral("%%");
            continue;
        }
        // First of two layers of escaping: /opt/my $app becomes /opt/my \$app here, and the
        // doubling below makes it "/opt/my \\$app" in the file.
        if (needsQuotes
            && (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\')))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    // '%' is in the reserved set too, so an argument that needs no quotes comes back unchanged.
    if (!needsQuotes)
        return escaped;
    // Inside a value of the desktop file a backslash itself is escaped once more, and line breaks
    // and tabs are written as escapes so the path can never start a key of its own.
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    // These three must follow the doubling of backslashes; done earlier, their own backslash would
    // be doubled and the escape would read as a backslash and a letter.
    escaped.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    escaped.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    escaped.replace(QLatin1Char('\t'), QStringLiteral("\\t"));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

bool isFalse(const QString& value)
{
    // A value such as "yes" is neither false here nor true in isTrue(), so isEnabled() passes over
    // it.
    const QString v = value.trimmed().toLower();
    return v == QLatin1String("false") || v == QLatin1String("0");
}

bool isTrue(const QString& value)
{
    const QString v = value.trimmed().toLower();
    return v == QLatin1String("true") || v == QLatin1String("1");
}

} // namespace

AutostartLoginItem::AutostartLoginItem(QString program, QString noProgramReason)
    : m_program(std::move(program)), m_noProgramReason(std::move(noProgramReason))
{ }

QString AutostartLoginItem::entryPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/autostart/larkspan.desktop");
}

QByteArray AutostartLoginItem::entryText(const QString& program)
{
    QString text;
    text += QStringLiteral("[Desktop Entry]\n");
    text += QStringLiteral("Type=Application\n");
    text += QStringLiteral("Name=Larkspan\n");
    text += QStringLiteral("Comment=Clipboard history\n");
    text += QStringLiteral("Exec=") + quoteExecArgument(program) + QLatin1Char('\n');
    text += QStringLiteral("Icon=edit-paste\n");
    text += QStringLiteral("Terminal=false\n");
    text += QStringLiteral("X-GNOME-Autostart-enabled=true\n");
    return text.toUtf8();
}

bool AutostartLoginItem::isEnabled() const
{
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    bool inEntry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Keys count only inside this group; the header of any other group turns reading off
            // again.
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inEntry)
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        // A commented line such as "#Hidden=true" gives the key "#Hidden", which matches nothing
        // below.
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1);
        if (key == QLatin1String("Hidden") && isTrue(value))
            return false;
        if (key == QLatin1String("X-GNOME-Autostart-enabled") && isFalse(value))
            return false;
    }
    // An entry with neither key counts as enabled; it takes an explicit value to switch it off.
    return true;
}

std::optional<QString> AutostartLoginItem::setEnabled(bool enabled)
{
    const QString path = entryPath();
    if (!enabled) {
        QFile file(path);
        // A file that is already missing is the wanted result, so it counts as success.
        if (!file.exists() || file.remove())
            return std::nullopt;
        return QStringLiteral("Could not remove %1: %2").arg(path, file.errorString());
    }

    // The reason matters only when no program was given; with both empty, the path of the running
    // executable is used below.
    if (m_program.isEmpty() && !m_noProgramReason.isEmpty())
        return m_noProgramReason;
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return QStringLiteral("Could not create the folder %1.").arg(folder);
    const QString program = m_program.isEmpty() ? QCoreApplication::applicationFilePath() : m_program;
    if (program.isEmpty())
        return QStringLiteral("The location of the Larkspan program is unknown.");
    // QSaveFile writes to a temporary file and replaces the entry only in commit(), so a failure
    // leaves an existing entry as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("Could not write %1: %2").arg(path, file.errorString());
    // A failed write is remembered by QSaveFile and makes commit() return false, so the check
    // there covers both.
    file.write(entryText(program));
    if (!file.commit())
        return QStringLiteral("Could not write %1: %2").arg(path, file.errorString());
    return std::nullopt;
}

} // namespace larkspan
