#include "base/StringHash.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace larkspan;

namespace {

constexpr std::uint64_t kSeeds[] = {0, 1, 0x9E3779B97F4A7C15ull, ~std::uint64_t(0)};

std::uint64_t hashOf(const std::string& key, std::uint64_t seed)
{
    return stringHash(key.data(), key.size(), seed);
}

// Keys of every length the hash reads differently (none, 1 to 3, 4 to 16, 17 to 47, 48 and more
// in steps of 48 with a rest), ASCII and not, with zero bytes inside and at the ends.
std::vector<std::string> sampleKeys()
{
    std::vector<std::string> keys;
    for (size_t n : {0,  1,  2,  3,  4,  5,  7,  8,  9,  12, 15, 16,  17,   24,  31,
                     32, 33, 47, 48, 49, 63, 64, 65, 95, 96, 97, 200, 1000, 4099}) {
        std::string key;
        for (size_t i = 0; i < n; ++i)
            key.push_back(char('a' + (i * 7 + n) % 26));
        keys.push_back(key);
    }
    // clang-format off
    const std::string more[] = {
        "Firefox", "firefox", "Firefox ", " Firefox", "org.mozilla.firefox", "org.mozilla.firefoy",
        "Gr\xC3\xBC\xC3\x9F" "e",        // "Grüße" in UTF-8
        "Gr\xFC\xDF" "e",                // the same in Latin-1
        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", // "日本語"
        std::string("\0", 1), std::string("\0\0", 2), std::string("\0\0\0", 3), std::string("\0\0\0\0", 4),
        std::string(16, '\0'), std::string(17, '\0'), std::string(48, '\0'), std::string(49, '\0'),
        std::string("a\0", 2), std::string("\0a", 2), std::string("a\0b", 3), std::string("ab\0", 3),
        std::string("key\0with zero", 13), std::string("key\0with zerp", 13),
    };
    // clang-format on
    keys.insert(keys.end(), std::begin(more), std::end(more));
    return keys;
}

} // namespace

TEST(StringHashTest, DifferentKeysHashDifferently)
{
    const std::vector<std::string> keys = sampleKeys();
    ASSERT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), keys.size()) << "the sample repeats a key";
    for (std::uint64_t seed : kSeeds) {
        std::map<std::uint64_t, std::string> seen;
        for (const std::string& key : keys) {
            const auto [it, added] = seen.emplace(hashOf(key, seed), key);
            EXPECT_TRUE(added) << "seed " << seed << ": keys of " << key.size() << " and " << it->second.size()
                               << " bytes hash alike";
        }
    }
}

TEST(StringHashTest, EqualBytesHashAlikeWhereverTheyLie)
{
    for (const std::string& key : sampleKeys()) {
        for (std::uint64_t seed : kSeeds) {
            const std::uint64_t expected = hashOf(key, seed);
            // The same bytes at every alignment, with other bytes around them.
            for (size_t offset = 0; offset < 9; ++offset) {
                std::string room(offset, '#');
                room += key;
                room += "########";
                EXPECT_EQ(stringHash(room.data() + offset, key.size(), seed), expected)
                    << key.size() << " bytes at offset " << offset;
            }
            const QByteArray bytes(key.data(), qsizetype(key.size()));
            EXPECT_EQ(stringHash(QByteArrayView(bytes), seed), expected);
            EXPECT_EQ(qHash(BytesKey{bytes}, size_t(seed)), expected);
        }
    }
}

// Every byte counts: changing any one byte of a key, or its length alone, changes its hash.
TEST(StringHashTest, EveryByteAndTheLengthCount)
{
    for (size_t n = 1; n <= 150; ++n) {
        std::string key;
        for (size_t i = 0; i < n; ++i)
            key.push_back(char(i * 31 + n));
        for (std::uint64_t seed : kSeeds) {
            const std::uint64_t h = hashOf(key, seed);
            for (size_t i = 0; i < n; ++i) {
                for (int bit : {0, 7}) {
                    std::string changed = key;
                    changed[i] = char(changed[i] ^ (1 << bit));
                    EXPECT_NE(hashOf(changed, seed), h) << n << " bytes, byte " << i << " bit " << bit;
                }
            }
            EXPECT_NE(hashOf(key + '\0', seed), h) << n << " bytes and a zero byte more";
            EXPECT_NE(stringHash(key.data(), n - 1, seed), h) << n << " bytes and one fewer";
        }
    }
}

TEST(StringHashTest, TheSeedCounts)
{
    for (const std::string& key : sampleKeys()) {
        std::set<std::uint64_t> hashes;
        for (std::uint64_t seed : kSeeds)
            hashes.insert(hashOf(key, seed));
        EXPECT_EQ(hashes.size(), std::size(kSeeds)) << key.size() << " bytes";
    }
}

// A table takes a hash's low bits and a split into parts its high ones: short keys that differ a
// little (words, numbered names) spread over both about evenly.
TEST(StringHashTest, SimilarShortKeysSpreadOverLowAndHighBits)
{
    constexpr int kKeys = 16384;
    constexpr int kBuckets = 256;
    for (std::uint64_t seed : kSeeds) {
        std::vector<int> low(kBuckets), high(kBuckets);
        for (int i = 0; i < kKeys; ++i) {
            const std::uint64_t h = hashOf("w" + std::to_string(i), seed);
            ++low[h % kBuckets];
            ++high[h >> 56];
        }
        // 64 expected per bucket (a standard deviation of 8): a fair hash stays far inside these
        // bounds, and one that leaves bits unused falls outside them.
        for (const auto* counts : {&low, &high}) {
            const auto [least, most] = std::minmax_element(counts->begin(), counts->end());
            EXPECT_GT(*least, 16) << "seed " << seed;
            EXPECT_LT(*most, 160) << "seed " << seed;
        }
    }
}

TEST(StringHashTest, TextsHashAsTheirCodeUnits)
{
    const QString texts[] = {QString(),
                             QStringLiteral("a"),
                             QStringLiteral("ab"),
                             QStringLiteral(u"Gr\u00FC\u00DFe"),
                             QStringLiteral(u"\u65E5\u672C\u8A9E"),
                             QStringLiteral(u"\U0001F600 smile"),
                             QString::fromUtf16(u"a\0b", 3)};
    std::set<std::uint64_t> hashes;
    for (const QString& text : texts) {
        const size_t seed = 42;
        const std::uint64_t h = stringHash(QStringView(text), seed);
        EXPECT_EQ(h, stringHash(text.utf16(), size_t(text.size()) * 2, seed));
        // A copy that does not share the first one's memory.
        QString copy = QStringLiteral("x") + text;
        copy.remove(0, 1);
        if (!text.isEmpty()) {
            ASSERT_NE(copy.constData(), text.constData());
        }
        EXPECT_EQ(qHash(TextKey{copy}, seed), h);
        hashes.insert(h);
    }
    EXPECT_EQ(hashes.size(), std::size(texts));
}

// QHash and QSet over the key types find what was put in by equal content, not by the same memory.
TEST(StringHashTest, TablesFindKeysByContent)
{
    QHash<BytesKey, int> bytes;
    QSet<TextKey> texts;
    for (int i = 0; i < 2000; ++i) {
        bytes.insert(BytesKey{QByteArray::number(i * 7919)}, i);
        texts.insert(TextKey{QString::number(i * 7919)});
    }
    ASSERT_EQ(bytes.size(), 2000);
    ASSERT_EQ(texts.size(), 2000);
    for (int i = 0; i < 2000; ++i) {
        const QByteArray number = QByteArray::number(i * 7919);
        const std::string held = number.toStdString();
        // A key over memory of its own (as the history reader looks names up in the file's bytes).
        EXPECT_EQ(bytes.value(BytesKey{QByteArray::fromRawData(held.data(), qsizetype(held.size()))}, -1), i);
        EXPECT_TRUE(texts.contains(TextKey{QString::fromLatin1(number)}));
    }
    EXPECT_FALSE(bytes.contains(BytesKey{QByteArray("7919x")}));
    EXPECT_FALSE(texts.contains(TextKey{QStringLiteral("-1")}));
}

// Tables of our own place keys by processSeed(): a later change of Qt's global seed must not move
// them.
TEST(StringHashTest, TheProcessSeedIsTakenOnce)
{
    const std::uint64_t seed = processSeed();
    QHashSeed::setDeterministicGlobalSeed();
    const size_t changed = QHashSeed::globalSeed();
    const std::uint64_t after = processSeed();
    QHashSeed::resetRandomGlobalSeed();
    ASSERT_NE(changed, seed) << "Qt's seed did not change (QT_HASH_SEED set?)";
    EXPECT_EQ(after, seed);
    EXPECT_EQ(processSeed(), seed);
}
