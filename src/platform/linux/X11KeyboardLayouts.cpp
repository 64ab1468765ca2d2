/*
 * Finds the languages of the keyboard layouts configured on the X server. It reads the layout list
 * from a root window property, cuts off the variants and looks each layout name up in a fixed
 * table. The display connection is opened at the first query and kept for later ones, and a
 * failure at any step yields an empty set.
 */
#include "platform/linux/X11KeyboardLayouts.h"
#include "platform/linux/Logging.h"

#include <QHash>
#include <QStringList>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

using namespace Qt::StringLiterals;

namespace larkspan {

X11KeyboardLayouts::X11KeyboardLayouts(QByteArray displayName) : m_displayName(std::move(displayName)) { }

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
        {u"gr"_s, u"el"_s}, {u"ru"_s, u"ru"_s}, {u"il"_s, u"he"_s}, {u"us"_s, u"en"_s},    {u"gb"_s, u"en"_s},
        {u"au"_s, u"en"_s}, {u"ca"_s, u"en"_s}, {u"ie"_s, u"en"_s}, {u"nz"_s, u"en"_s},    {u"za"_s, u"en"_s},
        {u"ua"_s, u"uk"_s}, {u"by"_s, u"be"_s}, {u"de"_s, u"de"_s}, {u"at"_s, u"de"_s},    {u"ch"_s, u"de"_s},
        {u"fr"_s, u"fr"_s}, {u"be"_s, u"fr"_s}, {u"es"_s, u"es"_s}, {u"latam"_s, u"es"_s}, {u"it"_s, u"it"_s},
        {u"pt"_s, u"pt"_s}, {u"br"_s, u"pt"_s}, {u"nl"_s, u"nl"_s}, {u"se"_s, u"sv"_s},    {u"no"_s, u"nb"_s},
        {u"dk"_s, u"da"_s}, {u"fi"_s, u"fi"_s}, {u"pl"_s, u"pl"_s}, {u"cz"_s, u"cs"_s},    {u"sk"_s, u"sk"_s},
        {u"hu"_s, u"hu"_s}, {u"ro"_s, u"ro"_s}, {u"bg"_s, u"bg"_s}, {u"tr"_s, u"tr"_s},    {u"jp"_s, u"ja"_s},
        {u"kr"_s, u"ko"_s}, {u"cn"_s, u"zh"_s}, {u"tw"_s, u"zh"_s}, {u"ara"_s, u"ar"_s},   {u"ir"_s, u"fa"_s},
        {u"in"_s, u"hi"_s}, {u"th"_s, u"th"_s}, {u"vn"_s, u"vi"_s}, {u"kz"_s, u"kk"_s},    {u"rs"_s, u"sr"_s},
        {u"hr"_s, u"hr"_s}, {u"si"_s, u"sl"_s}, {u"ee"_s, u"et"_s}, {u"lv"_s, u"lv"_s},    {u"lt"_s, u"lt"_s},
        {u"ge"_s, u"ka"_s}, {u"am"_s, u"hy"_s},
    };
    // The table's keys are lower case, so " US " is looked up as "us". A name the table lacks
    // gives an empty string, which languagesForLayouts() leaves out.
    const QString name = layout.trimmed().toLower();
    return table.value(name);
}

QSet<QString> X11KeyboardLayouts::languagesForLayouts(const QString& layouts)
{
    // A set, so layouts that share a language count once: "us,gb,de" gives "en" and "de".
    QSet<QString> out;
    for (QString layout : layouts.split(u',', Qt::SkipEmptyParts)) {
        const qsizetype paren = layout.indexOf(u'('); // "ru(phonetic)" names a variant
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
    // After a failed open the pointer stays null, so the next call tries again.
    if (!m_display) {
        m_display = XOpenDisplay(m_displayName.isEmpty() ? nullptr : m_displayName.constData());
        if (!m_display) {
            qCWarning(lcX11) << "keyboard layouts: cannot open the display"
                             << XDisplayName(m_displayName.isEmpty() ? nullptr : m_displayName.constData());
            return {};
        }
    }
    // True asks only for an existing atom: None means that no client has ever named the property,
    // and nothing is created by asking.
    const Atom property = XInternAtom(m_display, "_XKB_RULES_NAMES", True);
    if (property == None) {
        qCDebug(lcX11) << "keyboard layouts: the display publishes no _XKB_RULES_NAMES";
        return {};
    }
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // The length is counted in units of 32 bits, so up to 16384 bytes are read. False leaves the
    // property in place for other readers.
    const int status = XGetWindowProperty(m_display, DefaultRootWindow(m_display), property, 0, 4096, False, XA_STRING,
                                          &type, &format, &count, &after, &data);
    if (status != Success || !data) {
        if (data)
            XFree(data);
        return {};
    }
    QByteArray bytes;
    // Any other type or format leaves `bytes` empty, and the field count below then turns it down.
    if (type == XA_STRING && format == 8)
        bytes = QByteArray(reinterpret_cast<const char*>(data), int(count));
    XFree(data);
    // A value such as "evdev", "pc105", "us,ru", each followed by a NUL, splits so that index 2 is
    // "us,ru". Fewer than three fields means there is no layout list.
    const QList<QByteArray> fields = bytes.split('\0');
    if (fields.size() < 3)
        return {};
    return languagesForLayouts(QString::fromLatin1(fields[2]));
}

} // namespace larkspan
