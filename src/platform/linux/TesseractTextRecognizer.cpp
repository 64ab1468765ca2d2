#include "platform/linux/TesseractTextRecognizer.h"

#include "base/Error.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <memory>

// Tesseract parallelises with OpenMP; reading runs on pool threads, so each of them asks for one
// OpenMP thread. The symbol is weak: a build of Tesseract without OpenMP leaves it unresolved.
extern "C" void omp_set_num_threads(int) __attribute__((weak));

namespace larkspan {

namespace {

struct EngineDeleter {
    void operator()(tesseract::TessBaseAPI* api) const
    {
        api->End();
        delete api;
    }
};

tesseract::TessBaseAPI& engine()
{
    thread_local std::unique_ptr<tesseract::TessBaseAPI, EngineDeleter> api;
    if (!api) {
        if (omp_set_num_threads)
            omp_set_num_threads(1);
        auto fresh = std::unique_ptr<tesseract::TessBaseAPI, EngineDeleter>(new tesseract::TessBaseAPI);
        if (fresh->Init(nullptr, "eng") != 0)
            throw Error(
                QStringLiteral("Text recognition is not available (the English data of Tesseract is missing)."));
        fresh->SetPageSegMode(tesseract::PSM_AUTO);
        api = std::move(fresh);
    }
    return *api;
}

QImage decode(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > TesseractTextRecognizer::kMaxPixels)
        throw Error(QStringLiteral("The picture is too large to read."));
    QImage image = reader.read();
    if (image.isNull())
        throw Error(QStringLiteral("The picture could not be read."));
    return image;
}

} // namespace

QList<TextObservation> TesseractTextRecognizer::recognize(const QByteArray& picture, bool languageCorrection)
{
    Q_UNUSED(languageCorrection) // Tesseract's English model applies its own dictionary either way
    QImage image = decode(picture);
    const int longer = std::max(image.width(), image.height());
    if (longer < kEnlargeBelow) {
        const int factor = std::max(1, std::min(3, kEnlargeBelow / std::max(1, longer)));
        if (factor > 1)
            image = image.scaled(image.size() * factor, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    // Transparent pixels read as white paper.
    if (image.hasAlphaChannel()) {
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QImage source = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < flat.height(); ++y) {
            auto* out = reinterpret_cast<QRgb*>(flat.scanLine(y));
            const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
            for (int x = 0; x < flat.width(); ++x) {
                const int a = qAlpha(in[x]);
                out[x] = qRgb(qRed(in[x]) + 255 - a, qGreen(in[x]) + 255 - a, qBlue(in[x]) + 255 - a);
            }
        }
        image = flat;
    }
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    const double width = gray.width();
    const double height = gray.height();

    tesseract::TessBaseAPI& api = engine();
    api.SetImage(gray.constBits(), gray.width(), gray.height(), 1, int(gray.bytesPerLine()));
    api.SetSourceResolution(96);
    if (api.Recognize(nullptr) != 0) {
        api.Clear();
        throw Error(QStringLiteral("The text in the picture could not be read."));
    }

    auto normalised = [&](int left, int top, int right, int bottom) {
        return QRectF(left / width, 1.0 - bottom / height, (right - left) / width, (bottom - top) / height);
    };

    QList<TextObservation> lines;
    TextObservation line;
    double confidenceSum = 0;
    int wordCount = 0;
    auto finishLine = [&] {
        if (wordCount > 0 && confidenceSum / wordCount >= kMinLineConfidence && !line.candidates.isEmpty())
            lines << line;
        line = TextObservation();
        confidenceSum = 0;
        wordCount = 0;
    };

    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (it) {
        do {
            if (it->Empty(tesseract::RIL_WORD))
                continue;
            if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE))
                finishLine();
            std::unique_ptr<char[]> word(it->GetUTF8Text(tesseract::RIL_WORD));
            const QString text = QString::fromUtf8(word.get()).trimmed();
            if (text.isEmpty())
                continue;
            if (line.candidates.isEmpty())
                line.candidates << QString();
            QString& best = line.candidates.first();
            if (!best.isEmpty())
                best += QLatin1Char(' ');
            int left = 0, top = 0, right = 0, bottom = 0;
            it->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom);
            const QRectF box = normalised(left, top, right, bottom);
            line.words << TextObservation::Word{best.size(), text.size(), box};
            best += text;
            line.box = line.box.isNull() ? box : line.box.united(box);
            confidenceSum += it->Confidence(tesseract::RIL_WORD);
            ++wordCount;
        } while (it->Next(tesseract::RIL_WORD));
    }
    finishLine();
    api.Clear();
    return lines;
}

} // namespace larkspan
