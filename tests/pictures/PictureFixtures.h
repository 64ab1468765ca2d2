#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QStringList>

namespace larkspan::test {

inline QByteArray encodedPicture(const QImage& image, const char* format = "PNG")
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Black text on white, one line per entry, `pixelSize` high, as a picture.
inline QImage textPicture(const QStringList& lines, int pixelSize = 28, int width = 900)
{
    const int step = pixelSize * 3 / 2 + 4;
    QImage image(width, 2 * pixelSize + step * int(lines.size()), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (int i = 0; i < lines.size(); ++i)
        painter.drawText(pixelSize / 2, pixelSize + pixelSize + step * i, lines[i]);
    painter.end();
    return image;
}

// A window's picture without words: a grey face, a white panel with a black frame, a bar of
// `bar`'s colour. Exactly flat areas and straight edges (9 of them), as a screen's pixels have.
inline QImage windowPicture(const QColor& bar = QColor(40, 80, 160))
{
    QImage window(400, 300, QImage::Format_RGB32);
    window.fill(QColor(230, 230, 230));
    QPainter painter(&window);
    painter.fillRect(0, 0, 400, 30, bar);
    painter.fillRect(20, 50, 360, 200, Qt::white);
    painter.setPen(Qt::black);
    painter.drawRect(20, 50, 359, 199);
    painter.end();
    return window;
}

} // namespace larkspan::test
