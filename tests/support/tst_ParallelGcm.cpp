/*
 * Checks GCM field arithmetic and segmented decryption against known answers. Hex literals become
 * field elements or byte arrays, pass through the library, and come back as hex or bytes for
 * comparison. The checks build on one another in meaning: products are compared with fixed values,
 * powers with repeated products, and whole messages with known plaintext and tags. The message
 * tests share one constant table and decode it for themselves, so no test relies on another having
 * run first.
 */
#include "support/ParallelGcm.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <vector>

using namespace larkspan;

namespace {

// fromHex() skips characters that are not hex digits, so a mistyped literal shows up as a wrong
// size, which the check reports together with the literal.
gcm::Element element(const char* hex)
{
    const QByteArray bytes = QByteArray::fromHex(hex);
    EXPECT_EQ(bytes.size(), 16) << hex;
    return gcm::load(reinterpret_cast<const unsigned char*>(bytes.constData()));
}

// toHex() writes lower-case digits, so expected values must be lower case too. The length is given
// explicitly because a block may contain zero bytes.
QByteArray hexOf(gcm::Element e)
{
    unsigned char block[16];
    gcm::store(e, block);
    return QByteArray(reinterpret_cast<const char*>(block), 16).toHex();
}

// The pointer borrows the array's buffer: it holds only while the array lives and is not modified.
const unsigned char* bytesOf(const QByteArray& a)
{
    return reinterpret_cast<const unsigned char*>(a.constData());
}

// Every field but the name is hex: 32 bytes of key, 12 of nonce and 16 of tag. GCM does not pad,
// so plain and cipher have equal length.
struct Vector {
    const char* name;
    const char* key;
    const char* nonce;
    const char* plain;
    const char* cipher;
    const char* tag;
};

// The published AES-256 GCM test vectors without associated data (cases 13-15).
const std::vector<Vector> kVectors = {
    {"empty", "0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000", "", "",
     "530f8afbc74536b9a963b4f1c4cb738b"},
    {"one block", "0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000",
     "00000000000000000000000000000000", "cea7403d4d606b6e074ec5d3baf39d18", "d0d1c8a799996bf0265b98b5d48ab919"},
    {"four blocks", "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657"
     "ba637b391aafd255",
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0a"
     "bcc9f662898015ad",
     "b094dac5d93471bdec1a502270e3cc6c"},
};

} // namespace

TEST(ParallelGcmTest, MultipliesAsPublishedProductsSay)
{
    struct Case {
        const char* x;
        const char* y;
        const char* product;
    };
    const std::vector<Case> cases = {
        // X1 = C * H of GCM's test case 2, and the hash after its length block.
        {"66e94bd4ef8a2c3b884cfa59ca342b2e", "0388dace60b6a392f328c2b971b2fe78", "5e2ec746917062882c85b0685353deb7"},
        {"66e94bd4ef8a2c3b884cfa59ca342b2e", "5e2ec746917062882c85b0685353de37", "f38cbb1ad69223dcc3457ae5b6b0f885"},
        // The carry-less multiplication paper's example, reduced in GCM's bit order.
        {"dfa6bf4ded81db03ffcaff95f830f061", "952b2a56a5604ac0b32b6656a05b40b6", "da53eb0ad2c55bb64fc4802cc3feda60"},
        // The one of the field and zero.
        {"80000000000000000000000000000000", "952b2a56a5604ac0b32b6656a05b40b6", "952b2a56a5604ac0b32b6656a05b40b6"},
        {"00000000000000000000000000000000", "952b2a56a5604ac0b32b6656a05b40b6", "00000000000000000000000000000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(hexOf(gcm::multiply(element(c.x), element(c.y))), QByteArray(c.product));
        // The field's product is commutative, so swapping the operands must not change the result,
        // even where an implementation treats its two arguments differently.
        EXPECT_EQ(hexOf(gcm::multiply(element(c.y), element(c.x))), QByteArray(c.product));
    }
}

TEST(ParallelGcmTest, PowersAreRepeatedProducts)
{
    const gcm::Element h = element("66e94bd4ef8a2c3b884cfa59ca342b2e");
    // GCM counts bits from the top of the first byte, so 0x80 followed by zeros is the field's
    // one. Starting there makes the first comparison check H^0.
    gcm::Element repeated = element("80000000000000000000000000000000");
    // At the comparison, repeated holds H^n; multiplying afterwards prepares H^(n+1) for the next
    // round.
    for (std::uint64_t n = 0; n <= 40; ++n) {
        EXPECT_EQ(gcm::power(h, n), repeated) << n;
        repeated = gcm::multiply(repeated, h);
    }
    // The exponent's high bits: H^(2^20 + 5) = (H^(2^20)) * H^5, the square taken twenty times.
    gcm::Element squared = h;
    for (int i = 0; i < 20; ++i)
        squared = gcm::multiply(squared, squared);
    // Both factors rest on results already checked: squared comes from multiply() alone, and H^5
    // was compared in the loop above.
    EXPECT_EQ(gcm::power(h, (1u << 20) + 5), gcm::multiply(squared, gcm::power(h, 5)));
}

// The published vectors open in segments of every size from one block up, on one to four threads,
// into a second buffer and in place; any altered byte of ciphertext or tag fails.
TEST(ParallelGcmTest, PublishedVectorsOpenInSegmentsOfEverySize)
{
    for (const Vector& v : kVectors) {
        const QByteArray key = QByteArray::fromHex(v.key);
        const QByteArray nonce = QByteArray::fromHex(v.nonce);
        const QByteArray plain = QByteArray::fromHex(v.plain);
        const QByteArray cipher = QByteArray::fromHex(v.cipher);
        const QByteArray tag = QByteArray::fromHex(v.tag);
        // For the 64-byte vector these sizes give four segments, two, an uneven 48 + 16, and one;
        // the last size is far larger than the content. With four threads, some runs therefore
        // have more threads than segments.
        for (size_t segment : {16, 32, 48, 64, 1 << 20}) {
            for (int threads = 1; threads <= 4; ++threads) {
                SCOPED_TRACE(testing::Message()
                             << v.name << ", segments of " << segment << ", " << threads << " threads");
                // The output is written through a raw pointer, so the buffer must have its full
                // size beforehand.
                QByteArray out(cipher.size(), '\0');
                EXPECT_TRUE(gcm::openInSegments(bytesOf(key), bytesOf(nonce), bytesOf(cipher),
                                                reinterpret_cast<unsigned char*>(out.data()), size_t(cipher.size()),
                                                bytesOf(tag), segment, threads));
                EXPECT_EQ(out, plain);
                QByteArray inPlace = cipher;
                // The copy shares its buffer with cipher until the non-const data() detaches it.
                // Decrypting in place therefore leaves cipher intact for the alterations below.
                auto* bytes = reinterpret_cast<unsigned char*>(inPlace.data());
                EXPECT_TRUE(gcm::openInSegments(bytesOf(key), bytesOf(nonce), bytes, bytes, size_t(inPlace.size()),
                                                bytesOf(tag), segment, threads));
                EXPECT_EQ(inPlace, plain);

                // One index covers both parts: positions below cipher.size() alter ciphertext, the
                // 16 after it alter the tag. The empty vector has only tag bytes to alter.
                QByteArray whole = cipher + tag;
                for (qsizetype at = 0; at < whole.size(); ++at) {
                    // Each attempt needs a fresh copy, because opening works in the same buffer it
                    // reads.
                    QByteArray altered = whole;
                    altered[at] = char(altered[at] ^ 0x80);
                    auto* a = reinterpret_cast<unsigned char*>(altered.data());
                    EXPECT_FALSE(gcm::openInSegments(bytesOf(key), bytesOf(nonce), a, a, size_t(cipher.size()),
                                                     a + cipher.size(), segment, threads))
                        << "byte " << at << " altered";
                }
            }
        }
    }
}

TEST(ParallelGcmTest, RefusesSegmentsThatAreNotWholeBlocksAndNoThreads)
{
    // Apart from the segment size and thread count, all arguments come from a vector that opens,
    // so a refusal can only be due to those two.
    const Vector& v = kVectors.back();
    const QByteArray key = QByteArray::fromHex(v.key);
    const QByteArray nonce = QByteArray::fromHex(v.nonce);
    const QByteArray cipher = QByteArray::fromHex(v.cipher);
    const QByteArray tag = QByteArray::fromHex(v.tag);
    struct Case {
        size_t segment;
        int threads;
    };
    // Sizes 0, 15, 17 and 24 are not positive multiples of the 16-byte block; 24 is tried on a
    // single thread, where nothing is divided among threads. The last two cases pair a valid size
    // with zero and negative thread counts.
    for (const Case c : {Case{0, 2}, Case{15, 2}, Case{17, 2}, Case{24, 1}, Case{16, 0}, Case{16, -1}}) {
        QByteArray out(cipher.size(), '\0');
        EXPECT_FALSE(gcm::openInSegments(bytesOf(key), bytesOf(nonce), bytesOf(cipher),
                                         reinterpret_cast<unsigned char*>(out.data()), size_t(cipher.size()),
                                         bytesOf(tag), c.segment, c.threads))
            << c.segment << " bytes, " << c.threads << " threads";
    }
}
