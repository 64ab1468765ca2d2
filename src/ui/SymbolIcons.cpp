#include "ui/SymbolIcons.h"
#include "ui/UnresolvedNames.h"

#include <QFont>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <functional>

namespace larkspan {

namespace {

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
    const qsizetype slash = id.indexOf(u'/');
    const QString symbol = slash < 0 ? id : id.left(slash);
    QColor colour = slash < 0 ? QColor() : QColor(id.mid(slash + 1));
    if (!colour.isValid())
        colour = Qt::black;
    int side = std::max(requestedSize.width(), requestedSize.height());
    side = side <= 0 ? kDefaultSide : std::min(side, kLargestSide);
    QImage out = image(symbol, side, colour);
    if (out.isNull()) {
        noteUnresolvedSymbol(symbol);
        out = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
        out.fill(Qt::transparent);
    }
    if (size)
        *size = out.size();
    return out;
}

QImage SymbolIcons::image(const QString& symbol, int side, const QColor& colour, bool drawnOnly)
{
    const QString name = themeName(symbol);
    if (!drawnOnly && !name.isEmpty()) {
        const QIcon themed = QIcon::fromTheme(name);
        if (!themed.isNull()) {
            QImage picture =
                themed.pixmap(QSize(side, side)).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
            if (!picture.isNull()) {
                QPainter tint(&picture);
                tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
                tint.fillRect(picture.rect(), colour);
                return picture;
            }
        }
    }
    return drawn(symbol, side, colour);
}

namespace {

// Draws on a unit square scaled to the image.
class Pen {
public:
    Pen(QImage& image, const QColor& colour) : p(&image), c(colour), s(image.width())
    {
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(s, s);
        line(0.09);
    }
    void line(qreal width)
    {
        QPen pen(c, width);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
    }
    void fill()
    {
        p.setPen(Qt::NoPen);
        p.setBrush(c);
    }
    // Cuts shapes out of what was drawn.
    void cut(qreal width)
    {
        p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        QPen pen(Qt::black, width);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
    }
    QPainter p;
    QColor c;
    qreal s;
};

void pinShape(Pen& d, bool filled)
{
    QPainterPath head;
    head.moveTo(0.36, 0.1);
    head.lineTo(0.64, 0.1);
    head.lineTo(0.6, 0.42);
    head.lineTo(0.74, 0.56);
    head.lineTo(0.26, 0.56);
    head.lineTo(0.4, 0.42);
    head.closeSubpath();
    if (filled) {
        d.fill();
        d.p.drawPath(head);
        d.line(0.09);
    } else {
        d.p.drawPath(head);
    }
    d.p.drawLine(QPointF(0.5, 0.56), QPointF(0.5, 0.92));
}

void circleFilledWith(Pen& d, const std::function<void()>& cutShape)
{
    d.fill();
    d.p.drawEllipse(QRectF(0.04, 0.04, 0.92, 0.92));
    d.cut(0.11);
    cutShape();
}

// The four corners of a viewfinder around the whole square.
void viewfinder(Pen& d)
{
    const qreal a = 0.22;
    QPainter& p = d.p;
    p.drawPolyline(QPolygonF({QPointF(0.08, 0.08 + a), QPointF(0.08, 0.08), QPointF(0.08 + a, 0.08)}));
    p.drawPolyline(QPolygonF({QPointF(0.92 - a, 0.08), QPointF(0.92, 0.08), QPointF(0.92, 0.08 + a)}));
    p.drawPolyline(QPolygonF({QPointF(0.08, 0.92 - a), QPointF(0.08, 0.92), QPointF(0.08 + a, 0.92)}));
    p.drawPolyline(QPolygonF({QPointF(0.92 - a, 0.92), QPointF(0.92, 0.92), QPointF(0.92, 0.92 - a)}));
}

// A four-pointed star with curved sides, filled with the current brush.
void sparkle(Pen& d, QPointF c, qreal r)
{
    QPainterPath path;
    path.moveTo(c.x(), c.y() - r);
    path.quadTo(c, QPointF(c.x() + r, c.y()));
    path.quadTo(c, QPointF(c.x(), c.y() + r));
    path.quadTo(c, QPointF(c.x() - r, c.y()));
    path.quadTo(c, QPointF(c.x(), c.y() - r));
    d.p.drawPath(path);
}

// One of a QR code's three position squares: a ring with a solid centre.
void finder(Pen& d, QPointF corner, qreal side)
{
    d.line(0.07);
    const qreal inset = 0.035;
    d.p.drawRect(QRectF(corner + QPointF(inset, inset), QSizeF(side - 2 * inset, side - 2 * inset)));
    d.fill();
    d.p.drawRect(QRectF(corner + QPointF(side * 0.34, side * 0.34), QSizeF(side * 0.32, side * 0.32)));
}

// The outline of a page with a folded corner.
void page(Pen& d)
{
    d.line(0.07);
    d.p.drawPolygon(QPolygonF(
        {QPointF(0.2, 0.06), QPointF(0.6, 0.06), QPointF(0.82, 0.28), QPointF(0.82, 0.94), QPointF(0.2, 0.94)}));
    d.p.drawPolyline(QPolygonF({QPointF(0.58, 0.06), QPointF(0.58, 0.3), QPointF(0.82, 0.3)}));
}

} // namespace

QImage SymbolIcons::drawn(const QString& symbol, int side, const QColor& colour)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    Pen d(image, colour);
    QPainter& p = d.p;
    auto is = [&](const char* name) { return symbol == QLatin1String(name); };

    if (is("link")) {
        p.save();
        p.translate(0.5, 0.5);
        p.rotate(-45);
        p.drawRoundedRect(QRectF(-0.44, -0.14, 0.5, 0.28), 0.14, 0.14);
        p.drawRoundedRect(QRectF(-0.06, -0.14, 0.5, 0.28), 0.14, 0.14);
        p.restore();
    } else if (is("envelope.fill")) {
        d.fill();
        p.drawRoundedRect(QRectF(0.06, 0.2, 0.88, 0.6), 0.08, 0.08);
        d.cut(0.07);
        p.drawPolyline(QPolygonF({QPointF(0.1, 0.26), QPointF(0.5, 0.55), QPointF(0.9, 0.26)}));
    } else if (is("chevron.left.forwardslash.chevron.right")) {
        p.drawPolyline(QPolygonF({QPointF(0.3, 0.28), QPointF(0.08, 0.5), QPointF(0.3, 0.72)}));
        p.drawPolyline(QPolygonF({QPointF(0.7, 0.28), QPointF(0.92, 0.5), QPointF(0.7, 0.72)}));
        p.drawLine(QPointF(0.58, 0.2), QPointF(0.42, 0.8));
    } else if (is("text.alignleft")) {
        const qreal widths[] = {0.8, 0.56, 0.8, 0.44};
        for (int i = 0; i < 4; ++i)
            p.drawLine(QPointF(0.1, 0.2 + i * 0.2), QPointF(0.1 + widths[i], 0.2 + i * 0.2));
    } else if (is("photo")) {
        p.drawRoundedRect(QRectF(0.08, 0.16, 0.84, 0.68), 0.08, 0.08);
        d.fill();
        p.drawEllipse(QPointF(0.33, 0.38), 0.08, 0.08);
        QPainterPath hill;
        hill.moveTo(0.12, 0.8);
        hill.lineTo(0.42, 0.5);
        hill.lineTo(0.6, 0.66);
        hill.lineTo(0.72, 0.56);
        hill.lineTo(0.88, 0.8);
        hill.closeSubpath();
        p.drawPath(hill);
    } else if (is("doc.fill")) {
        QPainterPath page;
        page.moveTo(0.2, 0.06);
        page.lineTo(0.6, 0.06);
        page.lineTo(0.82, 0.28);
        page.lineTo(0.82, 0.94);
        page.lineTo(0.2, 0.94);
        page.closeSubpath();
        d.fill();
        p.drawPath(page);
        d.cut(0.06);
        p.drawPolyline(QPolygonF({QPointF(0.58, 0.06), QPointF(0.58, 0.3), QPointF(0.82, 0.3)}));
        for (const qreal y : {0.5, 0.64, 0.78})
            p.drawLine(QPointF(0.32, y), QPointF(0.7, y));
    } else if (is("lock.fill")) {
        p.drawArc(QRectF(0.28, 0.1, 0.44, 0.5), 0, 180 * 16);
        p.drawLine(QPointF(0.28, 0.35), QPointF(0.28, 0.46));
        p.drawLine(QPointF(0.72, 0.35), QPointF(0.72, 0.46));
        d.fill();
        p.drawRoundedRect(QRectF(0.16, 0.44, 0.68, 0.5), 0.08, 0.08);
    } else if (is("pin")) {
        pinShape(d, false);
    } else if (is("pin.fill")) {
        pinShape(d, true);
    } else if (is("pin.slash.fill")) {
        pinShape(d, true);
        d.cut(0.2);
        p.drawLine(QPointF(0.12, 0.12), QPointF(0.88, 0.88));
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        d.line(0.08);
        p.drawLine(QPointF(0.12, 0.12), QPointF(0.88, 0.88));
    } else if (is("sparkles")) {
        d.fill();
        sparkle(d, QPointF(0.42, 0.56), 0.36);
        sparkle(d, QPointF(0.8, 0.2), 0.16);
        sparkle(d, QPointF(0.82, 0.78), 0.12);
    } else if (is("checkmark.circle.fill")) {
        circleFilledWith(d, [&] {
            p.drawPolyline(QPolygonF({QPointF(0.28, 0.52), QPointF(0.44, 0.68), QPointF(0.72, 0.36)}));
        });
    } else if (is("checkmark")) {
        d.line(0.11);
        p.drawPolyline(QPolygonF({QPointF(0.14, 0.52), QPointF(0.4, 0.78), QPointF(0.86, 0.24)}));
    } else if (is("square.and.arrow.up")) {
        p.drawPolyline(QPolygonF({QPointF(0.34, 0.4), QPointF(0.2, 0.4), QPointF(0.2, 0.92), QPointF(0.8, 0.92),
                                  QPointF(0.8, 0.4), QPointF(0.66, 0.4)}));
        p.drawLine(QPointF(0.5, 0.08), QPointF(0.5, 0.62));
        p.drawPolyline(QPolygonF({QPointF(0.34, 0.24), QPointF(0.5, 0.08), QPointF(0.66, 0.24)}));
    } else if (is("return")) {
        p.drawPolyline(QPolygonF({QPointF(0.86, 0.16), QPointF(0.86, 0.6), QPointF(0.16, 0.6)}));
        p.drawPolyline(QPolygonF({QPointF(0.34, 0.42), QPointF(0.16, 0.6), QPointF(0.34, 0.78)}));
    } else if (is("pencil")) {
        p.save();
        p.translate(0.5, 0.5);
        p.rotate(45);
        p.drawRect(QRectF(-0.1, -0.42, 0.2, 0.66));
        p.drawPolyline(QPolygonF({QPointF(-0.1, 0.24), QPointF(0, 0.42), QPointF(0.1, 0.24)}));
        p.restore();
    } else if (is("ellipsis.circle")) {
        d.line(0.07);
        p.drawEllipse(QRectF(0.06, 0.06, 0.88, 0.88));
        d.fill();
        for (const qreal x : {0.28, 0.5, 0.72})
            p.drawEllipse(QPointF(x, 0.5), 0.075, 0.075);
    } else if (is("arrow.left.arrow.right")) {
        p.drawLine(QPointF(0.12, 0.34), QPointF(0.86, 0.34));
        p.drawPolyline(QPolygonF({QPointF(0.7, 0.18), QPointF(0.86, 0.34), QPointF(0.7, 0.5)}));
        p.drawLine(QPointF(0.14, 0.68), QPointF(0.88, 0.68));
        p.drawPolyline(QPolygonF({QPointF(0.3, 0.52), QPointF(0.14, 0.68), QPointF(0.3, 0.84)}));
    } else if (is("text.viewfinder")) {
        viewfinder(d);
        for (const qreal y : {0.38, 0.5, 0.62})
            p.drawLine(QPointF(0.3, y), QPointF(0.7, y));
    } else if (is("questionmark.circle")) {
        d.line(0.07);
        p.drawEllipse(QRectF(0.06, 0.06, 0.88, 0.88));
        d.line(0.09);
        p.drawArc(QRectF(0.34, 0.22, 0.32, 0.3), -60 * 16, 240 * 16);
        p.drawLine(QPointF(0.56, 0.5), QPointF(0.5, 0.6));
        d.fill();
        p.drawEllipse(QPointF(0.5, 0.75), 0.055, 0.055);
    } else if (is("xmark.circle.fill")) {
        circleFilledWith(d, [&] {
            p.drawLine(QPointF(0.34, 0.34), QPointF(0.66, 0.66));
            p.drawLine(QPointF(0.66, 0.34), QPointF(0.34, 0.66));
        });
    } else if (is("square.stack.3d.down.right") || is("square.stack.3d.up")) {
        d.line(0.07);
        p.drawRoundedRect(QRectF(0.1, 0.1, 0.56, 0.56), 0.06, 0.06);
        p.drawPolyline(QPolygonF({QPointF(0.77, 0.26), QPointF(0.77, 0.77), QPointF(0.26, 0.77)}));
        p.drawPolyline(QPolygonF({QPointF(0.9, 0.4), QPointF(0.9, 0.9), QPointF(0.4, 0.9)}));
    } else if (is("photo.stack")) {
        // A picture with a second one behind it.
        p.drawPolyline(QPolygonF(
            {QPointF(0.22, 0.16), QPointF(0.22, 0.06), QPointF(0.94, 0.06), QPointF(0.94, 0.66), QPointF(0.84, 0.66)}));
        p.drawRoundedRect(QRectF(0.06, 0.26, 0.72, 0.66), 0.07, 0.07);
        d.fill();
        p.drawEllipse(QPointF(0.28, 0.46), 0.07, 0.07);
        QPainterPath hill;
        hill.moveTo(0.1, 0.88);
        hill.lineTo(0.36, 0.62);
        hill.lineTo(0.52, 0.76);
        hill.lineTo(0.6, 0.68);
        hill.lineTo(0.74, 0.88);
        hill.closeSubpath();
        p.drawPath(hill);
    } else if (is("arrow.down.right.and.arrow.up.left")) {
        // Two arrows pointing in from opposite corners.
        p.drawLine(QPointF(0.9, 0.1), QPointF(0.58, 0.42));
        p.drawPolyline(QPolygonF({QPointF(0.58, 0.18), QPointF(0.58, 0.42), QPointF(0.82, 0.42)}));
        p.drawLine(QPointF(0.1, 0.9), QPointF(0.42, 0.58));
        p.drawPolyline(QPolygonF({QPointF(0.18, 0.58), QPointF(0.42, 0.58), QPointF(0.42, 0.82)}));
    } else if (is("square.and.arrow.down")) {
        p.drawPolyline(QPolygonF({QPointF(0.34, 0.4), QPointF(0.2, 0.4), QPointF(0.2, 0.92), QPointF(0.8, 0.92),
                                  QPointF(0.8, 0.4), QPointF(0.66, 0.4)}));
        p.drawLine(QPointF(0.5, 0.08), QPointF(0.5, 0.64));
        p.drawPolyline(QPolygonF({QPointF(0.34, 0.48), QPointF(0.5, 0.64), QPointF(0.66, 0.48)}));
    } else if (is("qrcode")) {
        for (const QPointF corner : {QPointF(0.08, 0.08), QPointF(0.6, 0.08), QPointF(0.08, 0.6)})
            finder(d, corner, 0.32);
        d.fill();
        for (const QPointF dot :
             {QPointF(0.6, 0.6), QPointF(0.82, 0.6), QPointF(0.71, 0.71), QPointF(0.6, 0.82), QPointF(0.82, 0.82)})
            p.drawRect(QRectF(dot, QSizeF(0.1, 0.1)));
    } else if (is("qrcode.viewfinder")) {
        viewfinder(d);
        for (const QPointF corner : {QPointF(0.28, 0.28), QPointF(0.56, 0.28), QPointF(0.28, 0.56)})
            p.drawRect(QRectF(corner, QSizeF(0.16, 0.16)));
        d.fill();
        p.drawRect(QRectF(0.58, 0.58, 0.12, 0.12));
    } else if (is("eye.slash")) {
        QPainterPath eye;
        eye.moveTo(0.06, 0.5);
        eye.quadTo(0.5, 0.04, 0.94, 0.5);
        eye.quadTo(0.5, 0.96, 0.06, 0.5);
        p.drawPath(eye);
        d.fill();
        p.drawEllipse(QPointF(0.5, 0.5), 0.14, 0.14);
        d.cut(0.2);
        p.drawLine(QPointF(0.14, 0.14), QPointF(0.86, 0.86));
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        d.line(0.08);
        p.drawLine(QPointF(0.14, 0.14), QPointF(0.86, 0.86));
    } else if (is("doc.text.viewfinder")) {
        viewfinder(d);
        d.line(0.07);
        p.drawPolyline(QPolygonF({QPointF(0.56, 0.26), QPointF(0.34, 0.26), QPointF(0.34, 0.74), QPointF(0.66, 0.74),
                                  QPointF(0.66, 0.36), QPointF(0.56, 0.26)}));
        for (const qreal y : {0.46, 0.58})
            p.drawLine(QPointF(0.42, y), QPointF(0.58, y));
    } else if (is("paintpalette")) {
        // A palette with four dabs of paint and the thumb hole cut out.
        QPainterPath palette;
        palette.moveTo(0.5, 0.06);
        palette.cubicTo(0.84, 0.06, 0.96, 0.32, 0.94, 0.5);
        palette.cubicTo(0.92, 0.66, 0.76, 0.62, 0.68, 0.7);
        palette.cubicTo(0.6, 0.8, 0.7, 0.94, 0.5, 0.94);
        palette.cubicTo(0.2, 0.94, 0.06, 0.74, 0.06, 0.5);
        palette.cubicTo(0.06, 0.24, 0.24, 0.06, 0.5, 0.06);
        d.fill();
        p.drawPath(palette);
        p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        p.setBrush(Qt::black);
        for (const QPointF dab : {QPointF(0.28, 0.4), QPointF(0.42, 0.22), QPointF(0.64, 0.24), QPointF(0.3, 0.66)})
            p.drawEllipse(dab, 0.075, 0.075);
    } else if (is("keyboard")) {
        d.line(0.07);
        p.drawRoundedRect(QRectF(0.04, 0.2, 0.92, 0.6), 0.1, 0.1);
        d.fill();
        for (int row = 0; row < 2; ++row) {
            for (int key = 0; key < 5; ++key)
                p.drawRect(QRectF(0.17 + key * 0.145, 0.32 + row * 0.14, 0.09, 0.08));
        }
        p.drawRoundedRect(QRectF(0.3, 0.6, 0.4, 0.08), 0.03, 0.03);
    } else if (is("sparkle.magnifyingglass")) {
        p.drawEllipse(QRectF(0.08, 0.08, 0.6, 0.6));
        d.line(0.12);
        p.drawLine(QPointF(0.62, 0.62), QPointF(0.9, 0.9));
        d.fill();
        sparkle(d, QPointF(0.38, 0.38), 0.17);
    } else if (is("arrow.uturn.backward")) {
        QPainterPath turn;
        turn.moveTo(0.14, 0.36);
        turn.lineTo(0.6, 0.36);
        turn.arcTo(QRectF(0.38, 0.36, 0.48, 0.46), 90, -180);
        turn.lineTo(0.34, 0.82);
        p.drawPath(turn);
        p.drawPolyline(QPolygonF({QPointF(0.3, 0.2), QPointF(0.14, 0.36), QPointF(0.3, 0.52)}));
    } else if (is("calendar.badge.plus")) {
        d.line(0.07);
        p.drawRoundedRect(QRectF(0.06, 0.14, 0.74, 0.7), 0.08, 0.08);
        p.drawLine(QPointF(0.06, 0.34), QPointF(0.8, 0.34));
        p.drawLine(QPointF(0.26, 0.06), QPointF(0.26, 0.2));
        p.drawLine(QPointF(0.6, 0.06), QPointF(0.6, 0.2));
        // The badge, set off from the page by a ring of clear space.
        p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawEllipse(QPointF(0.72, 0.72), 0.27, 0.27);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        d.fill();
        p.drawEllipse(QPointF(0.72, 0.72), 0.21, 0.21);
        d.cut(0.07);
        p.drawLine(QPointF(0.72, 0.62), QPointF(0.72, 0.82));
        p.drawLine(QPointF(0.62, 0.72), QPointF(0.82, 0.72));
    } else if (is("map")) {
        d.line(0.07);
        p.drawPolygon(QPolygonF({QPointF(0.06, 0.2), QPointF(0.34, 0.1), QPointF(0.66, 0.2), QPointF(0.94, 0.1),
                                 QPointF(0.94, 0.8), QPointF(0.66, 0.9), QPointF(0.34, 0.8), QPointF(0.06, 0.9)}));
        p.drawLine(QPointF(0.34, 0.1), QPointF(0.34, 0.8));
        p.drawLine(QPointF(0.66, 0.2), QPointF(0.66, 0.9));
    } else if (is("phone")) {
        // A handset, mouthpiece down to the left.
        QPainterPath handset;
        handset.moveTo(0.22, 0.08);
        handset.lineTo(0.34, 0.08);
        handset.lineTo(0.44, 0.3);
        handset.lineTo(0.33, 0.4);
        handset.quadTo(0.42, 0.58, 0.6, 0.67);
        handset.lineTo(0.7, 0.56);
        handset.lineTo(0.92, 0.66);
        handset.lineTo(0.92, 0.78);
        handset.quadTo(0.9, 0.92, 0.76, 0.92);
        handset.quadTo(0.1, 0.86, 0.08, 0.24);
        handset.quadTo(0.08, 0.1, 0.22, 0.08);
        d.fill();
        p.drawPath(handset);
    } else if (is("shippingbox")) {
        d.line(0.07);
        p.drawRoundedRect(QRectF(0.06, 0.12, 0.88, 0.2), 0.04, 0.04);
        p.drawPolyline(QPolygonF({QPointF(0.12, 0.32), QPointF(0.12, 0.9), QPointF(0.88, 0.9), QPointF(0.88, 0.32)}));
        d.line(0.09);
        p.drawLine(QPointF(0.38, 0.48), QPointF(0.62, 0.48));
    } else if (is("arrow.down.doc")) {
        page(d);
        d.line(0.08);
        p.drawLine(QPointF(0.5, 0.38), QPointF(0.5, 0.8));
        p.drawPolyline(QPolygonF({QPointF(0.36, 0.66), QPointF(0.5, 0.8), QPointF(0.64, 0.66)}));
    } else if (is("doc.on.doc")) {
        d.line(0.07);
        p.drawPolyline(QPolygonF(
            {QPointF(0.32, 0.18), QPointF(0.32, 0.06), QPointF(0.9, 0.06), QPointF(0.9, 0.7), QPointF(0.76, 0.7)}));
        p.drawRoundedRect(QRectF(0.1, 0.24, 0.58, 0.7), 0.06, 0.06);
        for (const qreal y : {0.46, 0.6, 0.74})
            p.drawLine(QPointF(0.22, y), QPointF(0.56, y));
    } else {
        return {};
    }
    return image;
}

} // namespace larkspan
