#include "ui/SymbolIcons.h"

#include "ui/IconPictures.h"
#include "ui/UnresolvedNames.h"

#include <algorithm>

namespace larkspan {

namespace {

// A function-local static is made on first use, and C++ makes that safe when several loader
// threads arrive together; the object's own lock guards it afterwards.
UnresolvedNames& unresolvedSymbols()
{
    static UnresolvedNames names;
    return names;
}

void noteUnresolvedSymbol(const QString& symbol)
{
    if (unresolvedSymbols().note(symbol))
        qWarning("No icon for the symbol \"%s\": drawn blank", qUtf8Printable(symbol));
}

} // namespace

SymbolIcons::SymbolIcons() : QQuickImageProvider(QQuickImageProvider::Image) { }

QStringList SymbolIcons::unresolved()
{
    return unresolvedSymbols().names();
}

// Built once and then only read, so threads can search it without a lock. Several symbols may
// share a theme icon, as "pin" and "pin.fill" do, but a symbol should appear once: themeName()
// stops at the first match.
const QList<SymbolIcons::Entry>& SymbolIcons::table()
{
    static const QList<Entry> entries = {
        {"link", "insert-link-symbolic"},
        {"envelope.fill", "mail-unread-symbolic"},
        {"chevron.left.forwardslash.chevron.right", "text-x-script-symbolic"},
        {"text.alignleft", "format-justify-left-symbolic"},
        {"photo", "image-x-generic-symbolic"},
        {"doc.fill", "text-x-generic-symbolic"},
        {"lock.fill", "changes-prevent-symbolic"},
        {"pin", "view-pin-symbolic"},
        {"pin.fill", "view-pin-symbolic"},
        {"pin.slash.fill", "window-unpin"},
        {"sparkles", ""},
        {"checkmark.circle.fill", "emblem-ok-symbolic"},
        {"checkmark", "object-select-symbolic"},
        {"square.and.arrow.up", "document-send-symbolic"},
        {"return", "edit-paste-symbolic"},
        {"pencil", "document-edit-symbolic"},
        {"ellipsis.circle", "view-more-symbolic"},
        {"arrow.left.arrow.right", "object-flip-horizontal-symbolic"},
        {"text.viewfinder", "edit-find-symbolic"},
        {"questionmark.circle", "help-about-symbolic"},
        {"xmark.circle.fill", "window-close-symbolic"},
        {"square.stack.3d.down.right", "edit-copy-symbolic"},
        {"square.stack.3d.up", "edit-copy-symbolic"},
        // Quick actions and the result card.
        {"photo.stack", "image-x-generic-symbolic"},
        {"arrow.down.right.and.arrow.up.left", "zoom-out-symbolic"},
        {"square.and.arrow.down", "document-save-symbolic"},
        {"qrcode.viewfinder", "camera-photo-symbolic"},
        {"qrcode", "view-grid-symbolic"},
        {"eye.slash", "view-conceal-symbolic"},
        {"doc.text.viewfinder", "edit-find-symbolic"},
        {"paintpalette", "color-select-symbolic"},
        {"keyboard", "input-keyboard-symbolic"},
        {"sparkle.magnifyingglass", "system-search-symbolic"},
        {"arrow.uturn.backward", "edit-undo-symbolic"},
        {"calendar.badge.plus", "x-office-calendar-symbolic"},
        {"map", "mark-location-symbolic"},
        {"phone", "call-start-symbolic"},
        {"shippingbox", "package-x-generic-symbolic"},
        {"arrow.down.doc", "edit-paste-symbolic"},
        {"doc.on.doc", "edit-copy-symbolic"},
    };
    return entries;
}

QString SymbolIcons::themeName(const QString& symbol)
{
    for (const Entry& e : table()) {
        if (symbol == QLatin1String(e.symbol))
            return QString::fromLatin1(e.themeName);
    }
    return {};
}

QImage SymbolIcons::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    // "link/red" gives the symbol "link" in red. "link" alone, or a colour QColor cannot read,
    // gives black.
    const qsizetype slash = id.indexOf(u'/');
    const QString symbol = slash < 0 ? id : id.left(slash);
    QColor colour = slash < 0 ? QColor() : QColor(id.mid(slash + 1));
    if (!colour.isValid())
        colour = Qt::black;
    // The image is square, with the longer requested side: 24 by 32 gives 32, 1000 by 10 is cut to
    // 256, and no size gives 16.
    int side = std::max(requestedSize.width(), requestedSize.height());
    side = side <= 0 ? kDefaultSide : std::min(side, kLargestSide);
    QImage out = image(symbol, side, colour);
    if (out.isNull()) {
        noteUnresolvedSymbol(symbol);
        // A transparent image of the full size is returned rather than a null one, so the request
        // still succeeds and keeps its dimensions.
        out = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
        out.fill(Qt::transparent);
    }
    if (size)
        *size = out.size();
    return out;
}

QImage SymbolIcons::image(const QString& symbol, int side, const QColor& colour, bool standInOnly)
{
    // The theme's symbolic icons are single-coloured: drawn in `colour`.
    const QString name = themeName(symbol);
    if (!standInOnly && !name.isEmpty()) {
        if (QImage themed = IconPictures::recoloured(IconPictures::fromTheme(name, side), colour); !themed.isNull())
            return themed;
    }
    return standIn(symbol, side, colour);
}

QImage SymbolIcons::standIn(const QString& symbol, int side, const QColor& colour)
{
    return IconPictures::renderStandIn(IconPictures::standInPath(QStringLiteral("symbols"), symbol), side, colour);
}

} // namespace larkspan
