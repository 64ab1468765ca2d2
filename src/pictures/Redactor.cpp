/*
 * Covers the sensitive parts of a picture's text with black boxes. redact() has an enlarged copy
 * read into lines, boxesOf() turns the findings of each line into boxes, and draw() paints them on
 * the original picture. Boxes are fractions of the picture's size, so those measured on the
 * enlarged copy fit the original without conversion. One finding without a place ends the whole
 * run with an exception.
 */
#include "pictures/Redactor.h"

#include "pictures/ImageTools.h"
#include "privacy/SensitiveFinder.h"

#include <QPainter>

#include <cmath>

namespace larkspan::Redactor {

namespace {

ImageTools::ToolError cannotHide()
{
    return ImageTools::ToolError(QStringLiteral("Couldn't hide the text in that picture."));
}

} // namespace

QByteArray enlargedForReading(const QByteArray& picture)
{
    const QImage image = ImageTools::decode(picture);
    if (image.isNull())
        return picture; // the recogniser reports what is wrong with it
    const double longer = std::max(image.width(), image.height());
    const double pixels = double(image.width()) * image.height();
    // The tightest of three limits wins; the square root is needed because the factor applies to
    // both sides. An 800 by 600 picture could grow 3.25 times by its side and about 3.5 times by
    // its pixels, so the cap of 3 decides and gives 2400 by 1800.
    const double factor = std::min({kMaxUpscale, kUpscaleBelow / longer, std::sqrt(kMaxReadingPixels / pixels)});
    if (factor < 1.25)
        return picture; // too little gain for the time it costs
    const QByteArray enlarged = ImageTools::encodePNG(image.scaled(int(std::lround(image.width() * factor)),
                                                                   int(std::lround(image.height() * factor)),
                                                                   Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    return enlarged.isEmpty() ? picture : enlarged;
}

std::optional<QList<QRectF>> boxesOf(const TextObservation& line)
{
    QList<QRectF> boxes;
    if (line.candidates.isEmpty())
        return boxes;
    for (const Finding& finding : SensitiveFinder::findings(line.candidates.first(), nullptr)) {
        QRectF united;
        for (const TextObservation::Word& word : line.words) {
            const TextRange range{word.start, word.start + word.length};
            // A word is covered whole even when the finding touches only part of it, and a finding
            // across several words gets one box around them all.
            if (range.overlaps(finding.range) && !word.box.isEmpty())
                united = united.isNull() ? word.box : united.united(word.box);
        }
        if (united.isEmpty())
            return std::nullopt;
        boxes << united;
    }
    return boxes;
}

std::optional<QByteArray> draw(const QList<QRectF>& boxes, const QByteArray& picture, int padding)
{
    const QImage source = ImageTools::decode(picture);
    if (source.isNull())
        return std::nullopt;
    QImage canvas = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (canvas.isNull())
        return std::nullopt;
    const double width = canvas.width();
    const double height = canvas.height();
    {
        // The inner block ends the painter before the canvas is encoded.
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::Antialiasing, false);
        for (const QRectF& box : boxes) {
            // The boxes count from the bottom, the picture's rows from the top. Whole pixels,
            // rounded outwards, so no partly covered pixel lets a stroke show through.
            const double left = std::floor(box.left() * width) - padding;
            const double right = std::ceil(box.right() * width) + padding;
            // bottom() is the larger y and so the upper edge here. In a picture 200 pixels high, a
            // box from 0.25 to 0.5 with padding 3 covers rows from 97 up to 153.
            const double top = std::floor((1.0 - box.bottom()) * height) - padding;
            const double bottom = std::ceil((1.0 - box.top()) * height) + padding;
            painter.fillRect(QRectF(left, top, right - left, bottom - top), Qt::black);
        }
    }
    const QByteArray png = ImageTools::encodePNG(canvas);
    if (png.isEmpty())
        return std::nullopt;
    return png;
}

Result redact(const QByteArray& picture, const TextRecognition::Perform& perform, double timeoutSeconds)
{
    const QList<TextObservation> lines = TextRecognition::observations(
        enlargedForReading(picture), false, timeoutSeconds, WorkPriority::userInitiated, perform);
    QList<QRectF> boxes;
    for (const TextObservation& line : lines) {
        const std::optional<QList<QRectF>> found = boxesOf(line);
        if (!found)
            throw cannotHide();
        boxes << *found;
    }
    if (boxes.isEmpty())
        return {picture, 0};
    const std::optional<QByteArray> png = draw(boxes, picture, kPadding);
    if (!png)
        throw cannotHide();
    return {*png, int(boxes.size())};
}

PictureRedactor::Result TextRedactor::redact(const QByteArray& picture) const
{
    const Redactor::Result result = Redactor::redact(picture, m_perform);
    return {result.png, result.count};
}

} // namespace larkspan::Redactor
