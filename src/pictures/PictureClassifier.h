#pragma once

#include "platform/BarcodeReader.h"
#include "platform/ImageClassifier.h"
#include "platform/TextRecognizer.h"

#include <QImage>
#include <QList>
#include <QString>

namespace larkspan {

// Labels a picture from what can be read in it for certain, without learned weights: codes that
// decode, words the text recognition is sure of, and the exactly flat areas and exactly straight
// edges that a screen's pixels have and a photograph's don't. Gives the four labels below in a
// fixed rank order (how sure each rule is), each marked confident only when its rule reached a
// precision of 0.9 on the test pictures (tests/pictures/tst_PictureClassifierFixtures.cpp prints
// the figures); weaker evidence is listed, not confident, so it never becomes a label.
//
// Safe to call from several threads at once; blocks while it works.
class PictureClassifier : public ImageClassifier {
public:
    // `text` and `codes` must outlive the classifier. Without a text recognizer no words are
    // counted (so neither "text" nor a confident "screenshot" is given); without a code reader no
    // code labels.
    PictureClassifier(TextRecognizer* text, BarcodeReader* codes);

    // What was measured in one picture.
    struct Evidence {
        int qrCodes = 0;       // QR and Micro QR codes that decoded
        int otherCodes = 0;    // codes of every other format that decoded
        int sureWords = 0;     // dictionary words of 3+ letters read with confidence ≥ kSureWordConfidence
        int likelyWords = 0;   // dictionary words of 3+ letters read with confidence ≥ kLikelyWordConfidence
        double flatShare = 0;  // share of the pixels whose 3×3 neighbourhood is one exact colour
        int straightEdges = 0; // exactly straight horizontal or vertical edges of kMinEdgeLength or more
        bool pixelsMeasured = false;
        bool operator==(const Evidence&) const = default;
    };

    // ---- The rules, in one place --------------------------------------------------------------
    // A word counts when it has at least this many letters (and nothing but letters, once the
    // punctuation at its ends is taken off) and the recogniser found it in its dictionary.
    static constexpr int kMinWordLetters = 3;
    static constexpr float kSureWordConfidence = 80;
    static constexpr float kLikelyWordConfidence = 50;
    // "text": this many sure words; fewer, or only likely ones, give "text" that is not confident.
    static constexpr int kTextWords = 2;
    // "screenshot": this share of exactly flat pixels, this many straight edges and this many sure
    // words (a window's title, menus, buttons and labels; a code or a sign with a caption of a few
    // words has flat areas and straight edges too); flat pixels and edges with fewer words give
    // "screenshot" that is not confident.
    static constexpr double kScreenshotFlatShare = 0.15;
    static constexpr int kScreenshotEdges = 2;
    static constexpr int kScreenshotWords = 6;
    // A straight edge: neighbouring rows (or columns) that differ by at least this much (the sum
    // of the three channels' differences) along this many pixels, each side one exact colour all
    // along — the longer of 40 pixels and a tenth of the picture's side.
    static constexpr int kEdgeContrast = 24;
    static constexpr int kMinEdgeLength = 40;
    static constexpr double kMinEdgeShare = 0.1;
    // Larger pictures are refused rather than decoded (an 8K screen has 33 million).
    static constexpr qint64 kMaxPixels = 50'000'000;

    // The labels, in rank order.
    static inline const QString qrCode = QStringLiteral("QR code");
    static inline const QString barcode = QStringLiteral("barcode");
    static inline const QString text = QStringLiteral("text");
    static inline const QString screenshot = QStringLiteral("screenshot");

    // The labels that the evidence gives, in rank order, each marked confident or not.
    static QList<Classification> judge(const Evidence& evidence);
    // The pixel measures of a decoded picture (flat share and straight edges).
    static void measurePixels(const QImage& picture, Evidence& evidence);
    // The word counts of a text recognition pass.
    static void countWords(const QList<TextObservation>& lines, Evidence& evidence);
    // The code counts of what a barcode reader found.
    static void countCodes(const QList<BarcodeReader::Barcode>& codes, Evidence& evidence);

    // Measures a picture: reads its codes, reads its text unless `textPass` gives it (the lines a
    // recognition of this same picture found), and measures its pixels. Throws larkspan::Error when
    // the bytes are no picture or the picture is too large.
    Evidence measure(const QByteArray& picture, const QList<TextObservation>* textPass) const;
    // Measures a picture already decoded whose text lines (none: not read) and codes were read from
    // that same decode, as the reader process reads each picture once for all of them. Throws
    // larkspan::Error when the picture is too large.
    static Evidence measure(const QImage& picture, const QList<TextObservation>* lines,
                            const QList<BarcodeReader::Barcode>& codes);

    QList<Classification> classify(const QByteArray& picture) override;
    QList<Classification> classify(const QByteArray& picture, const QList<TextObservation>* textPass);

private:
    TextRecognizer* m_text;
    BarcodeReader* m_codes;
};

} // namespace larkspan
