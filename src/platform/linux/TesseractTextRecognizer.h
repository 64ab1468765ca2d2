#pragma once

#include "platform/TextRecognizer.h"

namespace larkspan {

// Text recognition with Tesseract (English). Each thread that calls it keeps its own engine.
class TesseractTextRecognizer : public TextRecognizer {
public:
    QList<TextObservation> recognize(const QByteArray& picture, bool languageCorrection) override;

    // Lines whose mean word confidence (0–100) is below this are taken for noise and dropped.
    static constexpr int kMinLineConfidence = 40;
    // Pictures smaller than this (longer side, pixels) are enlarged before reading: small screen
    // text reads poorly at its native size.
    static constexpr int kEnlargeBelow = 1600;
    // Larger pictures are refused rather than decoded.
    static constexpr qint64 kMaxPixels = 80'000'000;
};

} // namespace larkspan
