#pragma once

#include "platform/TextRecognizer.h"

#include <QImage>
#include <QList>
#include <QString>

namespace larkspan {

// Text recognition (liblarkspan-ocr.so, Tesseract). See modules/ModuleEntry.h.
class OcrModule {
public:
    // The lines of text in a grayscale (Format_Grayscale8) picture, in reading order, boxes
    // normalised as TextObservation says; lines whose mean word confidence (0–100) is below
    // `minLineConfidence` are dropped. False with `error` (a sentence for the user) when
    // recognition could not run. Any thread, several at once: each reading has an engine to itself,
    // kept for the next reading and ended when the program ends.
    virtual bool recognize(const QImage& gray, int minLineConfidence, QList<TextObservation>* lines,
                           QString* error) = 0;

protected:
    ~OcrModule() = default;
};

} // namespace larkspan

// Answers a larkspan::OcrModule* (as void*, the one type every entry point is called through).
extern "C" void* larkspan_ocr_module(int version);
