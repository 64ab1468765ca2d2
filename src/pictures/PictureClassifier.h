#pragma once

#include "pictures/PictureCopyFacts.h"
#include "platform/BarcodeReader.h"
#include "platform/ImageClassifier.h"
#include "platform/TextRecognizer.h"

#include <QImage>
#include <QList>
#include <QString>

namespace larkspan {

// Labels a picture from what can be read in it or was known of it for certain, without learned
// weights: codes that decode, words the text recognition is sure of, the exactly flat areas and
// exactly straight edges that a screen's pixels have and a photograph's don't, a terminal's grid of
// character cells, and what its copy told (PictureCopyFacts). Gives the four labels below in a
// fixed rank order (how sure each rule is), each marked confident only when its rule reached a
// precision of 0.9 on the test pictures, also on those held out from tuning
// (tests/pictures/tst_PictureClassifierFixtures.cpp prints the figures); weaker evidence is listed,
// not confident, so it never becomes a label.
//
// Safe to call from several threads at once; blocks while it works.
class PictureClassifier : public ImageClassifier {
public:
    // `text` and `codes` must outlive the classifier. Without a text recognizer no words are
    // counted (so no "text" is given); without a code reader no code labels.
    PictureClassifier(TextRecognizer* text, BarcodeReader* codes);

    // What was measured in one picture.
    struct Evidence {
        int qrCodes = 0;       // QR and Micro QR codes that decoded
        int otherCodes = 0;    // codes of every other format that decoded
        int sureWords = 0;     // dictionary words of 3+ letters read with confidence ≥ kSureWordConfidence
        int likelyWords = 0;   // dictionary words of 3+ letters read with confidence ≥ kLikelyWordConfidence
        double flatShare = 0;  // share of the pixels whose 3×3 neighbourhood is one exact colour
        int straightEdges = 0; // exactly straight horizontal or vertical edges of kMinEdgeLength or more
        // A terminal's character cells: the cell width (0: no grid) that nearly every pair of
        // pixel-identical characters on one line stands a whole number of cells apart, how many
        // such pairs there are and of how many different characters.
        int gridPitch = 0;
        int gridPairs = 0;
        int gridGlyphs = 0;
        bool pixelsMeasured = false;
        PictureCopyFacts copy; // what the copy itself told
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
    // "screenshot", each on its own:
    // - the program that copied it takes screenshots (its desktop entry says so);
    // - a terminal's character grid: kGridPairs pairs of one character, of kGridGlyphs different
    //   characters, all whole cells apart (drawn text is placed at fractions of a pixel, a
    //   terminal's cells at whole pixels);
    // - its size was that of a screen or of a window shown when it was copied, and it has the
    //   flat areas and straight edges of one (a wallpaper of the screen's size, a blank page, a
    //   photograph have not).
    // Flat areas and straight edges alone (a crop of a window, and just as well a chart, a table,
    // a diagram or a code) give "screenshot" that is not confident, whatever words they hold.
    static constexpr double kScreenshotFlatShare = 0.15;
    static constexpr int kScreenshotEdges = 2;
    static constexpr int kGridPairs = 40;
    static constexpr int kGridGlyphs = 16;
    // A straight edge: neighbouring rows (or columns) that differ by at least this much (the sum
    // of the three channels' differences) along this many pixels, each side one exact colour all
    // along — the longer of 40 pixels and a tenth of the picture's side.
    static constexpr int kEdgeContrast = 24;
    static constexpr int kMinEdgeLength = 40;
    static constexpr double kMinEdgeShare = 0.1;
    // A character grid is looked for only where one colour (the background) fills this share of
    // the picture; a character is a shape on it of at most kMaxGlyphSide pixels each way and at
    // least kMinGlyphPixels pixels. A grid: kGridShare of the pairs are whole cells apart, for a
    // cell of kMinGridPitch to kMaxGridPitch pixels, and kGridOddShare of those an odd number of
    // cells (else the cell is half as wide, or the shapes stand in a table's columns).
    static constexpr double kGridBackgroundShare = 0.3;
    static constexpr int kMaxGlyphSide = 64;
    static constexpr int kMinGlyphPixels = 4;
    static constexpr int kMinGridPitch = 5;
    static constexpr int kMaxGridPitch = 48;
    static constexpr double kGridShare = 0.9;
    static constexpr double kGridOddShare = 0.2;
    // Bounds on the work: characters looked at, pairs formed, copies of one character paired.
    static constexpr int kMaxGlyphs = 20000;
    static constexpr int kMaxGlyphPairs = 40000;
    static constexpr int kMaxSameGlyphs = 64;
    // Larger pictures are refused rather than decoded (an 8K screen has 33 million).
    static constexpr qint64 kMaxPixels = 50'000'000;

    // The labels, in rank order.
    static inline const QString qrCode = QStringLiteral("QR code");
    static inline const QString barcode = QStringLiteral("barcode");
    static inline const QString text = QStringLiteral("text");
    static inline const QString screenshot = QStringLiteral("screenshot");

    // The labels that the evidence gives, in rank order, each marked confident or not.
    static QList<Classification> judge(const Evidence& evidence);
    // The pixel measures of a decoded picture (flat share, straight edges, character grid).
    static void measurePixels(const QImage& picture, Evidence& evidence);
    // The character grid of an RGB32 picture on the given background colour.
    static void measureGrid(const QImage& image, QRgb background, Evidence& evidence);
    // The word counts of a text recognition pass.
    static void countWords(const QList<TextObservation>& lines, Evidence& evidence);
    // The code counts of what a barcode reader found.
    static void countCodes(const QList<BarcodeReader::Barcode>& codes, Evidence& evidence);

    // Measures a picture: reads its codes, reads its text unless `textPass` gives it (the lines a
    // recognition of this same picture found), measures its pixels and takes what its copy told.
    // Throws larkspan::Error when the bytes are no picture or the picture is too large.
    Evidence measure(const QByteArray& picture, const QList<TextObservation>* textPass,
                     const PictureCopyFacts& copy = {}) const;
    // Measures a picture already decoded whose text lines (none: not read) and codes were read from
    // that same decode, as the reader process reads each picture once for all of them, and takes
    // what its copy told. Throws larkspan::Error when the picture is too large.
    static Evidence measure(const QImage& picture, const QList<TextObservation>* lines,
                            const QList<BarcodeReader::Barcode>& codes, const PictureCopyFacts& copy = {});

    QList<Classification> classify(const QByteArray& picture) override;
    QList<Classification> classify(const QByteArray& picture, const QList<TextObservation>* textPass,
                                   const PictureCopyFacts& copy = {});

private:
    TextRecognizer* m_text;
    BarcodeReader* m_codes;
};

} // namespace larkspan
