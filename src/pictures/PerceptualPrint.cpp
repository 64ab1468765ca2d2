#include "pictures/PerceptualPrint.h"

#include "pictures/ImageTools.h"

#include <QPainter>

#include <array>
#include <cmath>
#include <numbers>

namespace larkspan::PerceptualPrint {

namespace {

constexpr int kGrid = 32; // the grey picture is reduced to 32 × 32 before the transform

void normalise(float* values, int count, float weight)
{
    double sum = 0;
    for (int i = 0; i < count; ++i)
        sum += double(values[i]) * values[i];
    if (sum <= 1e-12) {
        std::fill_n(values, count, 0.0f);
        return;
    }
    const double scale = weight / std::sqrt(sum);
    for (int i = 0; i < count; ++i)
        values[i] = float(values[i] * scale);
}

// The picture at a small size, halved step by step first so every pixel counts.
QImage reduced(const QImage& image, int side)
{
    QImage small = image.convertToFormat(QImage::Format_RGB32);
    while (small.width() >= 2 * side && small.height() >= 2 * side)
        small = small.scaled(small.width() / 2, small.height() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return small.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace

QList<float> of(const QImage& source)
{
    if (source.isNull())
        return {};
    // Transparent parts count as white, as they are shown.
    QImage flat(source.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    {
        QPainter painter(&flat);
        painter.drawImage(0, 0, source);
    }
    const QImage small = reduced(flat, kGrid);

    std::array<double, kGrid * kGrid> grey{};
    std::array<float, 27> colours{};
    for (int y = 0; y < kGrid; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(small.constScanLine(y));
        for (int x = 0; x < kGrid; ++x) {
            const QRgb pixel = row[x];
            grey[y * kGrid + x] = 0.299 * qRed(pixel) + 0.587 * qGreen(pixel) + 0.114 * qBlue(pixel);
            auto level = [](int channel) { return std::min(kColourLevels - 1, channel * kColourLevels / 256); };
            ++colours[(level(qRed(pixel)) * kColourLevels + level(qGreen(pixel))) * kColourLevels
                      + level(qBlue(pixel))];
        }
    }

    // Two-dimensional cosine transform, low terms only.
    std::array<std::array<double, kGrid>, kShapeTerms> basis{};
    for (int u = 0; u < kShapeTerms; ++u)
        for (int x = 0; x < kGrid; ++x)
            basis[u][x] = std::cos((2 * x + 1) * u * std::numbers::pi / (2 * kGrid));
    QList<float> print(kLength, 0.0f);
    int next = 0;
    for (int v = 0; v < kShapeTerms; ++v) {
        for (int u = 0; u < kShapeTerms; ++u) {
            if (u == 0 && v == 0)
                continue; // the mean brightness: a brighter copy still looks alike
            double sum = 0;
            for (int y = 0; y < kGrid; ++y) {
                double rowSum = 0;
                for (int x = 0; x < kGrid; ++x)
                    rowSum += grey[y * kGrid + x] * basis[u][x];
                sum += rowSum * basis[v][y];
            }
            print[next++] = float(sum);
        }
    }
    normalise(print.data(), next, kShapeWeight);
    // Square roots soften the weight of the one colour that fills most of a picture.
    for (int i = 0; i < 27; ++i)
        print[next + i] = std::sqrt(colours[i]);
    normalise(print.data() + next, 27, kColourWeight);
    return print;
}

QList<float> of(const QByteArray& picture)
{
    return of(ImageTools::decode(picture));
}

float distance(const QList<float>& a, const QList<float>& b)
{
    float sum = 0;
    for (qsizetype i = 0; i < std::min(a.size(), b.size()); ++i) {
        const float d = a[i] - b[i];
        sum += d * d;
    }
    return std::sqrt(sum);
}

} // namespace larkspan::PerceptualPrint
