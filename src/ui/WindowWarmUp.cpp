#include "ui/WindowWarmUp.h"

#include <QBuffer>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QJSEngine>
#include <QPainter>
#include <QTextLayout>

namespace larkspan::WindowWarmUp {

namespace {

// Text in the scripts and symbols the window shows most: laying it out finds the fonts' glyphs
// and, for what the font lacks, its fallback fonts (the database asks the system's font
// configuration once per family and script, then keeps the answer for every thread).
const char16_t kSample[] = u"Larkspan 0123456789 \u2026 \u2318\u21e7\u2325 \u00e9\u00fc\u00df \u0436 \u03b1 "
                           u"\u4e2d\u6587 \u3042 \ud55c \u05d0 \u0639 \u2714\u2715\u2192\u2190";

void layOut(const QFont& font)
{
    const QString sample = QString::fromUtf16(kSample);
    QFontMetricsF(font).horizontalAdvance(sample);
    QTextLayout layout(sample, font);
    layout.beginLayout();
    while (layout.createLine().isValid()) {
    }
    layout.endLayout();
}

} // namespace

void draw(const QString& description)
{
    QFont font;
    if (!font.fromString(description))
        return;
    QImage picture(400, 40, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setFont(font);
    painter.drawText(0, 30, QString::fromUtf16(kSample));
}

QStringList windowFonts()
{
    QFont bold = QGuiApplication::font();
    bold.setBold(true);
    // Only fonts the platform names as they are: one the database must find first (the smallest
    // readable) would load the database here.
    return {QGuiApplication::font().toString(), bold.toString(),
            QFontDatabase::systemFont(QFontDatabase::FixedFont).toString()};
}

void run(const QStringList& fonts)
{
    // The fonts: the database (every family the system has), then each of the windows' fonts laid
    // out with its fallbacks.
    QFontDatabase::families();
    for (const QString& description : fonts) {
        QFont font;
        if (font.fromString(description))
            layOut(font);
    }

    // The image-format plugins: a picture read without naming its format is shown to every plugin,
    // which loads each of them (as the first picture the window reads would).
    QByteArray png;
    {
        QBuffer out(&png);
        out.open(QIODevice::WriteOnly);
        QImage dot(1, 1, QImage::Format_ARGB32);
        dot.fill(Qt::transparent);
        dot.save(&out, "PNG");
    }
    QImageReader::supportedImageFormats();
    QBuffer in(&png);
    in.open(QIODevice::ReadOnly);
    QImageReader reader(&in);
    reader.read();

    // The script engine: one made and used here maps and binds its code and builds its shared
    // tables, which the window's engine on the main thread then finds in place. A script engine
    // belongs to the thread that makes it; this one goes with the call.
    QJSEngine engine;
    engine.evaluate(QStringLiteral("[1, 2, 3].map(x => x * 2).join(',') + JSON.stringify({a: 'b'})"));
}

} // namespace larkspan::WindowWarmUp
