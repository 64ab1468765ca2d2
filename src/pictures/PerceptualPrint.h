#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>

namespace larkspan {

// A compact description of how a picture looks, for finding pictures that look alike: the
// low-frequency cosine terms of the picture's grey levels (its layout of light and dark, blind to
// size, compression and small crops) and a coarse colour histogram. Euclidean distances of at most
// 0.8 mean pictures that look alike; unrelated pictures lie near 1.4.
namespace PerceptualPrint {

inline constexpr int kShapeTerms = 8;                              // 8 × 8 terms, the constant one left out
inline constexpr int kColourLevels = 3;                            // per channel: 27 colour bins
inline constexpr int kLength = kShapeTerms * kShapeTerms - 1 + 27; // 90 values
inline constexpr float kShapeWeight = 0.92f;
inline constexpr float kColourWeight = 0.39f;

// The print of the picture, or an empty list when the bytes are no picture.
QList<float> of(const QByteArray& picture);
QList<float> of(const QImage& image);

float distance(const QList<float>& a, const QList<float>& b);

} // namespace PerceptualPrint

} // namespace larkspan
