#pragma once

#include "platform/BarcodeReader.h"
#include "platform/QRCodeEncoder.h"

#include <QByteArray>
#include <QImage>
#include <QList>

namespace larkspan {

// Bar and QR codes (liblarkspan-barcode.so, ZXing-cpp). See modules/ModuleEntry.h.
class BarcodeModule {
public:
    // Which codes a reading looks for: every kind, or DataMatrix alone (what a reading that found
    // nothing looks for again once a margin is added: some generators draw it without one).
    enum class Formats { all, dataMatrix };
    // Every valid code of `formats` in a grayscale (Format_Grayscale8) picture. Any thread.
    virtual QList<BarcodeReader::Barcode> read(const QImage& gray, Formats formats) = 0;
    // `message` as a QR code with the error correction level on ZXing's 0–8 scale; side 0 when it
    // does not fit any code. Any thread.
    virtual QRCodeEncoder::Symbol encode(const QByteArray& message, int eccScale) = 0;

protected:
    ~BarcodeModule() = default;
};

} // namespace larkspan

// Answers a larkspan::BarcodeModule* (as void*, the one type every entry point is called through).
extern "C" void* larkspan_barcode_module(int version);
