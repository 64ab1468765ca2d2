// The frames between the program and its reader process: what is written reads back whole however
// it arrives, and bytes that break the form are refused, with a sentence, before anything they
// announce is allocated.
#include "reader/ReaderWire.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QtEndian>

#include <cmath>
#include <limits>

using namespace larkspan;
using namespace larkspan::ReaderWire;

namespace {

// Builds only what stands before a frame's contents: the magic, then the header's size, the number
// of parts and each part's size, all as big-endian 32-bit numbers. prefix(2, {5}) is 16 bytes and
// announces a header of 2 bytes and one part of 5, none of which follow. A test can so announce 4
// GB with twelve bytes.
QByteArray prefix(quint32 headerBytes, const QList<quint32>& parts)
{
    QByteArray out("LKR1");
    char size[4];
    qToBigEndian(headerBytes, size);
    out.append(size, 4);
    qToBigEndian(quint32(parts.size()), size);
    out.append(size, 4);
    for (const quint32 part : parts) {
        qToBigEndian(part, size);
        out.append(size, 4);
    }
    return out;
}

TEST(ReaderWireTest, FramesReadBackWholeHoweverTheyArrive)
{
    // The parts cover what a size or a copy could get wrong: a byte above 0x7F, an empty part
    // between two full ones, and 70'000 bytes, a size that no longer fits 16 bits.
    const Frame first{QJsonObject{{QStringLiteral("id"), 1}, {QStringLiteral("kind"), QStringLiteral("read")}},
                      {QByteArray("\x89PNG picture bytes"), QByteArray(), QByteArray(70'000, 'x')}};
    // A frame without parts, directly behind the first in the same bytes, so the decoder has to
    // find where one ends and the next begins.
    const Frame second{QJsonObject{{QStringLiteral("id"), 2}}, {}};
    const QByteArray bytes = encode(first) + encode(second);
    ASSERT_FALSE(bytes.isEmpty());

    // Pieces of 1 and 7 bytes cut through the size fields, 4096 cuts the large part, and the last
    // hands over both frames in one append.
    for (const qsizetype piece : {qsizetype(1), qsizetype(7), qsizetype(4096), bytes.size()}) {
        SCOPED_TRACE(piece);
        FrameDecoder decoder;
        QList<Frame> read;
        for (qsizetype at = 0; at < bytes.size(); at += piece) {
            decoder.append(bytes.mid(at, piece));
            Frame frame;
            FrameDecoder::Step step;
            // One append may complete more than one frame, so next() is asked until it has none
            // left.
            while ((step = decoder.next(&frame)) == FrameDecoder::Step::frame)
                read << frame;
            ASSERT_EQ(step, FrameDecoder::Step::needMore);
            // Even with nothing buffered, something is missing: the next frame's beginning. A
            // caller that waits for that many bytes never waits for zero.
            EXPECT_GE(decoder.missing(), 1);
        }
        ASSERT_EQ(read.size(), 2);
        EXPECT_EQ(read[0], first);
        EXPECT_EQ(read[1], second);
        EXPECT_EQ(decoder.buffered(), 0);
    }
}

TEST(ReaderWireTest, TheDecoderSaysHowMuchIsMissing)
{
    const QByteArray bytes = encode(Frame{QJsonObject{{QStringLiteral("id"), 1}}, {QByteArray(1000, 'p')}});
    FrameDecoder decoder;
    EXPECT_EQ(decoder.missing(), kFixedPrefixBytes);
    // With one part, the four bytes after the fixed prefix are that part's size. From there the
    // whole length is known, and missing() is exactly the rest of the frame, without next() having
    // been asked.
    decoder.append(bytes.left(kFixedPrefixBytes + 4));
    EXPECT_EQ(decoder.missing(), bytes.size() - kFixedPrefixBytes - 4);
}

TEST(ReaderWireTest, BytesThatBreakTheFormAreRefusedWithASentence)
{
    // Both texts are sent with their true size, so these frames are complete and only the header's
    // content can be the reason to refuse them. The second is valid JSON, but no object.
    const QByteArray notJson = "not json";
    const QByteArray array = "[1,2]";
    const struct {
        const char* name;
        QByteArray bytes;
        QString error;
    } cases[] = {
        {"another magic", QByteArray("LKR2") + QByteArray(8, '\0'),
         QStringLiteral("The reader's message does not begin as one.")},
        {"a wrong first byte, refused at once", QByteArray("X"),
         QStringLiteral("The reader's message does not begin as one.")},
        {"a header larger than allowed", prefix(quint32(kMaxHeaderBytes + 1), {}),
         QStringLiteral("The reader's message has a header larger than allowed.")},
        {"more parts than allowed", prefix(2, QList<quint32>(kMaxParts + 1, 0)),
         QStringLiteral("The reader's message has more parts than allowed.")},
        {"a part larger than allowed", prefix(2, {quint32(kMaxPartBytes + 1)}),
         QStringLiteral("The reader's message has a part larger than allowed.")},
        {"a header of 4 GB", prefix(0xFFFFFFFFu, {}),
         QStringLiteral("The reader's message has a header larger than allowed.")},
        {"a header that is no JSON", prefix(quint32(notJson.size()), {}) + notJson,
         QStringLiteral("The reader's message has a header that is no JSON object.")},
        {"a header that is an array", prefix(quint32(array.size()), {}) + array,
         QStringLiteral("The reader's message has a header that is no JSON object.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrameDecoder decoder;
        decoder.append(c.bytes);
        Frame frame;
        // The cases that announce too much bring none of the announced bytes. The answer has to be
        // malformed and not needMore, or a caller would go on collecting up to the announced size.
        EXPECT_EQ(decoder.next(&frame), FrameDecoder::Step::malformed);
        EXPECT_EQ(decoder.error(), c.error);
        // It stays refused, and holds nothing of what it was given.
        decoder.append(encode(Frame{}));
        EXPECT_EQ(decoder.next(&frame), FrameDecoder::Step::malformed);
        EXPECT_EQ(decoder.buffered(), 0);
    }
}

TEST(ReaderWireTest, FramesBeyondTheBoundsAreNotWritten)
{
    // encode() tells of a refusal by returning no bytes. The bound itself is still allowed:
    // kMaxParts parts pass, one more does not.
    EXPECT_TRUE(encode(Frame{{}, QList<QByteArray>(kMaxParts + 1)}).isEmpty());
    EXPECT_FALSE(encode(Frame{{}, QList<QByteArray>(kMaxParts)}).isEmpty());
    // The text alone is as long as the largest header, so the key, quotes and braces around it
    // push the JSON over the bound.
    QJsonObject large{{QStringLiteral("text"), QString(kMaxHeaderBytes, u'a')}};
    EXPECT_TRUE(encode(Frame{large, {}}).isEmpty());
}

TEST(ReaderWireTest, ReadingsCrossWhole)
{
    PictureReading reading;
    TextObservation line;
    line.candidates = {QStringLiteral("Invoice 4711"), QStringLiteral("Invoice 471l")};
    line.box = QRectF(0.1, 0.2, 0.5, 0.1);
    // A word is its start and length in the text, its box, its confidence and its dictionary mark.
    // In "Invoice 4711", 0 and 7 give "Invoice", 8 and 4 give "4711".
    line.words = {{0, 7, QRectF(0.1, 0.2, 0.3, 0.1), 95.5f, true}, {8, 4, QRectF(0.45, 0.2, 0.15, 0.1), 61.0f, false}};
    // The second line is empty in every field and must come back as a line, not be dropped.
    reading.lines = QList<TextObservation>{line, TextObservation()};
    reading.labels =
        QList<ImageClassifier::Classification>{{QStringLiteral("text"), true}, {QStringLiteral("screenshot"), false}};
    // The second payload is two control characters, which JSON text can hold only in escaped form.
    reading.codes = {{QStringLiteral("PARCEL-42"), QStringLiteral("Code128"), true},
                     {QStringLiteral("\x01\x02"), QStringLiteral("QRCode"), false}};
    QJsonObject header;
    readingToJson(reading, header);
    // Through the bytes, as the program reads it.
    const QJsonObject read = QJsonDocument::fromJson(QJsonDocument(header).toJson()).object();
    EXPECT_EQ(readingFromJson(read), reading);

    // A reading may fail in both halves. Lines and labels are then left unset, and the two errors
    // have to come back in their place.
    PictureReading failed;
    failed.textError = QStringLiteral("Text recognition is not available.");
    failed.labelsError = QStringLiteral("The picture is too large to label.");
    QJsonObject failedHeader;
    readingToJson(failed, failedHeader);
    EXPECT_EQ(readingFromJson(failedHeader), failed);

    QRCodeEncoder::Symbol symbol;
    symbol.side = 21;
    // The 441 modules are dark at 0, 3, 6 and so on: a pattern in which a lost or shifted module
    // shows.
    for (int i = 0; i < 21 * 21; ++i)
        symbol.dark << (i % 3 == 0);
    const std::optional<QRCodeEncoder::Symbol> back = symbolFromJson(symbolToJson(symbol));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->side, 21);
    EXPECT_EQ(back->dark, symbol.dark);
}

TEST(ReaderWireTest, AnswersThatBreakTheFormAreRefused)
{
    // JSON text has no NaN. The case is possible because the values are handed over as Qt's JSON
    // objects, without a pass through text.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const QJsonArray box{0, 0, 1, 1};
    // Makes a list of one line from its candidates (c), box (b) and words (w). Each case spoils
    // one of the three and keeps the others well formed, so the refusal has one possible cause.
    auto lineWith = [&](const QJsonValue& candidates, const QJsonValue& lineBox, const QJsonValue& words) {
        return QJsonArray{QJsonObject{
            {QStringLiteral("c"), candidates}, {QStringLiteral("b"), lineBox}, {QStringLiteral("w"), words}}};
    };
    // A well-formed word is eight numbers: start, length, four for the box, confidence and a mark
    // of 0 or 1. The start of 1e18 is a whole number, so only a check of its range can refuse it.
    const struct {
        const char* name;
        QJsonValue lines;
    } badLines[] = {
        {"not an array", QJsonObject()},
        {"a line that is no object", QJsonArray{1}},
        {"candidates that are no strings", lineWith(QJsonArray{1}, box, QJsonArray())},
        {"a box of three numbers", lineWith(QJsonArray(), QJsonArray{0, 0, 1}, QJsonArray())},
        {"a box that is no number", lineWith(QJsonArray(), QJsonArray{0, 0, 1, QStringLiteral("1")}, QJsonArray())},
        {"a box of NaN", lineWith(QJsonArray(), QJsonArray{0, 0, 1, nan}, QJsonArray())},
        {"a word of seven fields", lineWith(QJsonArray(), box, QJsonArray{QJsonArray{0, 1, 0, 0, 1, 1, 90}})},
        {"a word starting before the text",
         lineWith(QJsonArray(), box, QJsonArray{QJsonArray{-1, 1, 0, 0, 1, 1, 90, 1}})},
        {"a word of half a character", lineWith(QJsonArray(), box, QJsonArray{QJsonArray{0, 1.5, 0, 0, 1, 1, 90, 1}})},
        {"a word far beyond any text", lineWith(QJsonArray(), box, QJsonArray{QJsonArray{1e18, 1, 0, 0, 1, 1, 90, 1}})},
        {"a dictionary mark of 2", lineWith(QJsonArray(), box, QJsonArray{QJsonArray{0, 1, 0, 0, 1, 1, 90, 2}})},
    };
    for (const auto& c : badLines) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(linesFromJson(c.lines), std::nullopt);
        // One bad line refuses the whole reading; it is not left out. The codes are given, since a
        // reading without them would be refused for that alone.
        EXPECT_EQ(
            readingFromJson(QJsonObject{{QStringLiteral("lines"), c.lines}, {QStringLiteral("codes"), QJsonArray()}}),
            std::nullopt);
    }
    EXPECT_EQ(codesFromJson(QJsonArray{QJsonObject{{QStringLiteral("t"), 1}}}), std::nullopt);
    EXPECT_EQ(codesFromJson(QJsonValue()), std::nullopt);
    EXPECT_EQ(classificationsFromJson(QJsonArray{QJsonObject{{QStringLiteral("i"), QStringLiteral("text")}}}),
              std::nullopt);
    EXPECT_EQ(readingFromJson(QJsonObject()), std::nullopt) << "the codes are always there";
    EXPECT_EQ(readingFromJson(QJsonObject{{QStringLiteral("codes"), QJsonArray()}, {QStringLiteral("textError"), 3}}),
              std::nullopt);
    // 178 comes with all its 31'684 modules, so only the bound on the side refuses it: the largest
    // QR code has 177. Likewise "x" has the right length for side 1 and fails by its character.
    const struct {
        const char* name;
        QJsonObject symbol;
    } badSymbols[] = {
        {"a side beyond any code",
         {{QStringLiteral("side"), 178}, {QStringLiteral("modules"), QString(178 * 178, u'0')}}},
        {"fewer modules than the side says",
         {{QStringLiteral("side"), 21}, {QStringLiteral("modules"), QStringLiteral("01")}}},
        {"modules other than 0 and 1", {{QStringLiteral("side"), 1}, {QStringLiteral("modules"), QStringLiteral("x")}}},
        {"no modules", {{QStringLiteral("side"), 1}}},
    };
    for (const auto& c : badSymbols) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(symbolFromJson(c.symbol).has_value());
    }
    // The bounds are inclusive, as 10 shows, and a fraction is refused, not rounded.
    EXPECT_EQ(integer(QJsonObject{{QStringLiteral("n"), 2.5}}, QLatin1String("n"), 0, 10), std::nullopt);
    EXPECT_EQ(integer(QJsonObject{{QStringLiteral("n"), 11}}, QLatin1String("n"), 0, 10), std::nullopt);
    EXPECT_EQ(integer(QJsonObject{{QStringLiteral("n"), 10}}, QLatin1String("n"), 0, 10), 10);
}

TEST(ReaderWireTest, WhatTheCopyToldCrossesWholeAndNothingElseIsTakenForIt)
{
    // Each bit stands for one fact, so 0 to 7 go through all combinations: 5 is a copy from a
    // screenshot tool at a window's size. A fact written under another's key would show in one of
    // them.
    for (int bits = 0; bits < 8; ++bits) {
        PictureCopyFacts copy;
        copy.fromScreenshotTool = bits & 1;
        copy.screenSized = bits & 2;
        copy.windowSized = bits & 4;
        const QJsonObject header{{QStringLiteral("copy"), copyFactsToJson(copy)}};
        const QJsonObject read = QJsonDocument::fromJson(QJsonDocument(header).toJson()).object();
        EXPECT_EQ(copyFactsFromJson(read.value(QLatin1String("copy"))), copy) << bits;
    }
    // Facts that are not given read as false.
    EXPECT_EQ(copyFactsFromJson(QJsonObject{{QStringLiteral("windowSized"), false}}), PictureCopyFacts());
    const struct {
        const char* name;
        QJsonValue copy;
    } bad[] = {
        {"no object", QJsonArray{true}},
        {"nothing", QJsonValue()},
        {"a fact as a number", QJsonObject{{QStringLiteral("screenSized"), 1}}},
        {"a fact as a word", QJsonObject{{QStringLiteral("screenshotTool"), QStringLiteral("true")}}},
        {"a fact as null", QJsonObject{{QStringLiteral("windowSized"), QJsonValue::Null}}},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        // A wrong type gives no facts at all, which a caller can tell from facts that are all
        // false. Numbers and words are not converted to a truth value.
        EXPECT_EQ(copyFactsFromJson(c.copy), std::nullopt);
    }
}

} // namespace
