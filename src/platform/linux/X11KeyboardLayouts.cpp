#include "platform/linux/X11KeyboardLayouts.h"

#include <QHash>
#include <QStringList>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace larkspan {

X11KeyboardLayouts::X11KeyboardLayouts(QByteArray displayName) : m_displayName(std::move(displayName)) {}

X11KeyboardLayouts::~X11KeyboardLayouts()
{
    if (m_display)
        XCloseDisplay(m_display);
}

QString X11KeyboardLayouts::languageOfLayout(const QString& layout)
{
    // XKB layout names are mostly country codes; these are the ones whose language differs from the
    // name or matters to the keyboard fixes.
    static const QHash<QString, QString> table = {
        {"gr", "el"}, {"ru", "ru"}, {"il", "he"}, {"us", "en"}, {"gb", "en"}, {"au", "en"},
        {"ca", "en"}, {"ie", "en"}, {"nz", "en"}, {"za", "en"}, {"ua", "uk"}, {"by", "be"},
        {"de", "de"}, {"at", "de"}, {"ch", "de"}, {"fr", "fr"}, {"be", "fr"}, {"es", "es"},
        {"latam", "es"}, {"it", "it"}, {"pt", "pt"}, {"br", "pt"}, {"nl", "nl"}, {"se", "sv"},
        {"no", "nb"}, {"dk", "da"}, {"fi", "fi"}, {"pl", "pl"}, {"cz", "cs"}, {"sk", "sk"},
        {"hu", "hu"}, {"ro", "ro"}, {"bg", "bg"}, {"tr", "tr"}, {"jp", "ja"}, {"kr", "ko"},
        {"cn", "zh"}, {"tw", "zh"}, {"ara", "ar"}, {"ir", "fa"}, {"in", "hi"}, {"th", "th"},
        {"vn", "vi"}, {"kz", "kk"}, {"rs", "sr"}, {"hr", "hr"}, {"si", "sl"}, {"ee", "et"},
        {"lv", "lv"}, {"lt", "lt"}, {"ge", "ka"}, {"am", "hy"},
    };
    const QString name = layout.trimmed().toLower();
    return table.value(name);
}

QSet<QString> X11KeyboardLayouts::languagesForLayouts(const QString& layouts)
{
    QSet<QString> out;
    for (QString layout : layouts.split(u',', Qt::SkipEmptyParts)) {
        const qsizetype paren = layout.indexOf(u'(');  // "ru(phonetic)" names a variant
        if (paren >= 0)
            layout.truncate(paren);
        const QString language = languageOfLayout(layout);
        if (!language.isEmpty())
            out.insert(language);
    }
    return out;
}

QSet<QString> X11KeyboardLayouts::enabledLanguages()
{
    if (!m_display) {
        m_display = XOpenDisplay(m_displayName.isEmpty() ? nullptr : m_displayName.constData());
        if (!m_display)
            return {};
    }
    const Atom property = XInternAtom(m_display, "_XKB_RULES_NAMES", True);
    if (property == None)
        return {};
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(m_display, DefaultRootWindow(m_display), property, 0, 4096, False,
                                          XA_STRING, &type, &format, &count, &after, &data);
    if (status != Success || !data) {
        if (data)
            XFree(data);
        return {};
    }
    QByteArray bytes;
    if (type == XA_STRING && format == 8)
        bytes = QByteArray(reinterpret_cast<const char*>(data), int(count));
    XFree(data);
    const QList<QByteArray> fields = bytes.split('\0');
    if (fields.size() < 3)
        return {};
    return languagesForLayouts(QString::fromLatin1(fields[2]));
}

} // namespace larkspan
