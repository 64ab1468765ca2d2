#pragma once

#include "pictures/TextRecognition.h"
#include "privacy/SafePasteImage.h"

#include <QByteArray>
#include <QList>
#include <QRectF>

#include <optional>

namespace larkspan {

// Hides private details written in a picture: reads its text, finds the details of each line
// (person names excluded) and paints an opaque black box over each. Holds no state.
namespace Redactor {

struct Result {
    QByteArray png; // the covered picture; the given bytes when nothing was found
    int count = 0;  // boxes painted
};

inline constexpr int kPadding = 3; // pixels added around every box
inline constexpr double kReadingSeconds = 10;
// Pictures whose longer side is below this are enlarged before reading, up to that side, 3× and
// 6 million pixels at most: text at screen size is too small for the recogniser to read reliably.
inline constexpr int kUpscaleBelow = 2600;
inline constexpr double kMaxUpscale = 3;
inline constexpr double kMaxReadingPixels = 6e6;

// Reads, finds and covers. Blocks for up to 10 s of reading: call it from background work.
// Fails with the recognition's error, or with ImageTools::ToolError "Couldn't hide the text in
// that picture." when painting fails or a detail that was found cannot be placed in the picture
// (a picture is never passed on as covered while a detail stays visible).
Result redact(const QByteArray& picture, const TextRecognition::Perform& perform,
              double timeoutSeconds = kReadingSeconds);

// The normalised boxes (origin at the bottom left) of the private details of one line of text,
// one per detail; nothing when a detail touches no word of known position.
std::optional<QList<QRectF>> boxesOf(const TextObservation& line);

// PNG of the picture with every box (normalised, origin at the bottom left) filled black, grown
// by `padding` pixels on every side and clipped to the picture; nothing when a step fails.
std::optional<QByteArray> draw(const QList<QRectF>& boxes, const QByteArray& picture, int padding);

// The picture, enlarged for reading as described at kUpscaleBelow (PNG), or the bytes unchanged.
QByteArray enlargedForReading(const QByteArray& picture);

// Safe Paste's picture masking over this redaction.
class TextRedactor : public PictureRedactor {
public:
    explicit TextRedactor(TextRecognition::Perform perform) : m_perform(std::move(perform)) { }
    Result redact(const QByteArray& picture) const override;

private:
    TextRecognition::Perform m_perform;
};

} // namespace Redactor

} // namespace larkspan
