#include "ui/IconProvider.h"

#include "ui/IconPictures.h"
#include "ui/UnresolvedNames.h"

#include <QFile>
#include <QHash>

#include <algorithm>

namespace larkspan {

namespace {

UnresolvedNames& unresolvedNames()
{
    // Made on first use; the language lets only one thread construct it, which matters as loader
    // threads may get here together.
    static UnresolvedNames names;
    return names;
}

void noteUnresolved(const QString& name)
{
    if (unresolvedNames().note(name))
        qWarning("No icon named \"%s\" in the theme and no stand-in: drawn blank", qUtf8Printable(name));
}

// Names whose stand-in is another name's: the same picture under the theme's several names.
QString standInAs(const QString& name)
{
    static const QHash<QString, QString> same = {
        {QStringLiteral("help-about"), QStringLiteral("help-contents")},
        {QStringLiteral("help-browser"), QStringLiteral("help-contents")},
        {QStringLiteral("help-hint"), QStringLiteral("help-contents")},
        {QStringLiteral("dialog-question"), QStringLiteral("help-contents")},
        {QStringLiteral("view-list-text"), QStringLiteral("view-list-details")},
        {QStringLiteral("emblem-system"), QStringLiteral("preferences-system")},
        {QStringLiteral("user-trash"), QStringLiteral("edit-delete")},
        {QStringLiteral("edit-clear-all"), QStringLiteral("edit-clear")},
        {QStringLiteral("system-search"), QStringLiteral("edit-find")},
    };
    // A name without an entry stands for itself. The lookup is a single step, so an entry must
    // point at a final name, not at another key of this table.
    return same.value(name, name);
}

// Names whose stand-in is one of the window's symbols (SymbolIcons).
QString symbolFor(const QString& name)
{
    static const QHash<QString, QString> symbols = {
        {QStringLiteral("help-contents"), QStringLiteral("questionmark.circle")},
        {QStringLiteral("image-x-generic"), QStringLiteral("photo")},
        {QStringLiteral("input-keyboard"), QStringLiteral("keyboard")},
        {QStringLiteral("preferences-desktop-keyboard"), QStringLiteral("keyboard")},
        {QStringLiteral("preferences-desktop-keyboard-shortcuts"), QStringLiteral("keyboard")},
        {QStringLiteral("insert-link"), QStringLiteral("link")},
        {QStringLiteral("text-x-script"), QStringLiteral("chevron.left.forwardslash.chevron.right")},
        {QStringLiteral("format-justify-left"), QStringLiteral("text.alignleft")},
        {QStringLiteral("text-x-generic"), QStringLiteral("doc.fill")},
        {QStringLiteral("document-properties"), QStringLiteral("doc.fill")},
        {QStringLiteral("document-save"), QStringLiteral("square.and.arrow.down")},
        {QStringLiteral("document-import"), QStringLiteral("arrow.down.doc")},
        {QStringLiteral("edit-select-text"), QStringLiteral("text.viewfinder")},
        {QStringLiteral("edit-select-all"), QStringLiteral("text.viewfinder")},
        {QStringLiteral("changes-prevent"), QStringLiteral("lock.fill")},
        {QStringLiteral("dialog-password"), QStringLiteral("lock.fill")},
        {QStringLiteral("view-hidden"), QStringLiteral("eye.slash")},
        {QStringLiteral("mail-send"), QStringLiteral("envelope.fill")},
    };
    // Empty for a name without an entry, which sends `standInFile` to the icons folder.
    return symbols.value(name);
}

// The stand-in's file for a name (empty when there is none).
QString standInFile(const QString& asked)
{
    const QString name = standInAs(asked);
    const QString symbol = symbolFor(name);
    // The alias is resolved first, so the symbol table needs only the final name:
    // "dialog-question" becomes "help-contents", then "questionmark.circle", giving
    // ":/Larkspan/symbols/questionmark.circle.svg".
    const QString path = symbol.isEmpty() ? IconPictures::standInPath(QStringLiteral("icons"), name)
                                          : IconPictures::standInPath(QStringLiteral("symbols"), symbol);
    return !path.isEmpty() && QFile::exists(path) ? path : QString();
}

} // namespace

IconProvider::IconProvider() : QQuickImageProvider(QQuickImageProvider::Image) { }

QStringList IconProvider::unresolved()
{
    return unresolvedNames().names();
}

QImage IconProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    // Split at the first slash: "edit-find/red" gives the name "edit-find" and the colour red. A
    // missing or unreadable colour becomes black.
    const qsizetype slash = id.indexOf(u'/');
    const QString name = slash < 0 ? id : id.left(slash);
    QColor colour = slash < 0 ? QColor() : QColor(id.mid(slash + 1));
    if (!colour.isValid())
        colour = Qt::black;
    // The longer side counts: 48 by 20 gives 48, 2000 by 10 is held to 512, and an unset size (-1
    // by -1) gives the default 16.
    int side = std::max(requestedSize.width(), requestedSize.height());
    side = side <= 0 ? kDefaultSide : std::min(side, kLargestSide);
    // "first,second": the first name that can be drawn. The window's own symbols (the names with
    // a stand-in) are single-coloured, in `colour`: the theme's symbolic icon of the name, else the
    // stand-in. Any other name (a program's icon) is the theme's, in its own colours.
    QImage image;
    for (const QString& candidate : name.split(u',', Qt::SkipEmptyParts)) {
        if (const QString file = standInFile(candidate); !file.isEmpty()) {
            image = IconPictures::recoloured(IconPictures::fromTheme(candidate + QStringLiteral("-symbolic"), side),
                                             colour);
            if (image.isNull())
                image = IconPictures::renderStandIn(file, side, colour);
        } else {
            image = IconPictures::fromTheme(candidate, side);
        }
        if (!image.isNull())
            break;
    }
    if (image.isNull()) {
        // The whole list is noted as one entry, commas included, not each candidate.
        noteUnresolved(name);
        image = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
    }
    // The size really drawn, as a theme's picture may be smaller than `side`.
    if (size)
        *size = image.size();
    return image;
}

QImage IconProvider::standIn(const QString& name, int side, const QColor& colour)
{
    // Passes over the theme; a name without a file gives an empty path, and so a null image.
    return IconPictures::renderStandIn(standInFile(name), side, colour);
}

} // namespace larkspan
