// The frames of the reader process (reader/ReaderWire.h), which each side reads from the other as
// outside bytes: the input arrives in pieces of sizes taken from its first byte; every frame read is
// taken apart as an answer or a request would be (a reading, a QR grid, a copy's facts, numbers)
// and must write and read back as itself.
#include "reader/ReaderWire.h"

#include <QJsonObject>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace larkspan::ReaderWire;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const qsizetype piece = 1 + data[0] % 64;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    FrameDecoder decoder;
    for (qsizetype at = 0; at <= bytes.size(); at += piece) {
        decoder.append(QByteArrayView(bytes.constData() + at, std::min(piece, bytes.size() - at)));
        if (decoder.missing() < 1)
            std::abort();
        for (;;) {
            Frame frame;
            const FrameDecoder::Step step = decoder.next(&frame);
            if (step == FrameDecoder::Step::malformed) {
                if (decoder.error().isEmpty() || decoder.buffered() != 0)
                    std::abort();
                return 0;
            }
            if (step == FrameDecoder::Step::needMore)
                break;
            if (frame.parts.size() > kMaxParts)
                std::abort();
            (void)readingFromJson(frame.header);
            (void)copyFactsFromJson(frame.header.value(QLatin1String("copy")));
            (void)symbolFromJson(frame.header.value(QLatin1String("symbol")));
            (void)integer(frame.header, QLatin1String("id"), 1, qint64(1) << 52);
            // What was read writes and reads back as itself.
            FrameDecoder again;
            again.append(encode(frame));
            Frame back;
            if (again.next(&back) != FrameDecoder::Step::frame || !(back == frame))
                std::abort();
        }
    }
    return 0;
}
