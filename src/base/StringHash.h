#pragma once

// The hash of strings in the tables that are filled on hot paths (the history reader's names, the
// store's content keys, the word index), in place of Qt's qHash() of QByteArray and QString.
//
// Why not Qt's: Qt 6.4's seeded qHash of bytes (what QHash calls for QByteArray and QString keys)
// runs, on processors with VAES and AVX-512, a 256-bit AES path that returns without vzeroupper,
// leaving the upper halves of the YMM registers dirty; for 1 to 15 bytes it also finishes in a
// legacy-SSE helper while they are. On the Xeon this was measured on, each first legacy-SSE
// instruction after such 256-bit code costs 200 to 350 ns (the helper's, then the caller's own:
// code built for the x86-64 baseline uses legacy SSE). So a key of 1 to 15 bytes took 200 to 400
// ns to hash, and a longer one ~230 ns once the caller's code ran on, against 8 to 30 ns without
// the switches. This hash uses only general-purpose registers.
//
// The function: wyhash's structure (64x64->128-bit multiplies over 16 or 48 bytes a step), with
// its "protected" multiply that keeps both inputs in the result, so that no block of data can zero
// the state and with it everything read before (crafted keys could otherwise collide whatever the
// seed). Seeded: a table keyed by outside data uses a seed random per process (QHash's, or
// processSeed()), which the outside does not know. Not stable across processes; never store it.

#include <QByteArray>
#include <QByteArrayView>
#include <QHashFunctions>
#include <QString>
#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace larkspan {

namespace stringhash_detail {

inline constexpr std::uint64_t kSecret[4] = {0x2d358dccaa6c78a5ull, 0x8bb84b93962eacc9ull, 0x4b33a62ed433d4a3ull,
                                             0x4d5a2da51de1aa47ull};

// a and b multiplied to 128 bits, each keeping its own bits xor the product's half.
inline void multiply(std::uint64_t& a, std::uint64_t& b) noexcept
{
    __extension__ typedef unsigned __int128 Product;
    const Product r = Product(a) * b;
    a ^= static_cast<std::uint64_t>(r);
    b ^= static_cast<std::uint64_t>(r >> 64);
}

inline std::uint64_t mix(std::uint64_t a, std::uint64_t b) noexcept
{
    multiply(a, b);
    return a ^ b;
}

inline std::uint64_t read8(const unsigned char* p) noexcept
{
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline std::uint64_t read4(const unsigned char* p) noexcept
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

} // namespace stringhash_detail

// A 64-bit hash of `size` bytes at `data` (which may be null when size is 0).
inline std::uint64_t stringHash(const void* data, std::size_t size, std::uint64_t seed) noexcept
{
    using namespace stringhash_detail;
    const auto* p = static_cast<const unsigned char*>(data);
    seed ^= mix(seed ^ kSecret[0], kSecret[1]);
    std::uint64_t a;
    std::uint64_t b;
    if (size <= 16) {
        if (size >= 4) {
            // Two overlapping 4-byte reads from each end cover every byte.
            const std::size_t middle = (size >> 3) << 2;
            a = (read4(p) << 32) | read4(p + middle);
            b = (read4(p + size - 4) << 32) | read4(p + size - 4 - middle);
        } else if (size > 0) {
            a = (std::uint64_t(p[0]) << 16) | (std::uint64_t(p[size >> 1]) << 8) | p[size - 1];
            b = 0;
        } else {
            a = b = 0;
        }
    } else {
        std::size_t left = size;
        if (left >= 48) {
            std::uint64_t seed1 = seed;
            std::uint64_t seed2 = seed;
            do {
                seed = mix(read8(p) ^ kSecret[1], read8(p + 8) ^ seed);
                seed1 = mix(read8(p + 16) ^ kSecret[2], read8(p + 24) ^ seed1);
                seed2 = mix(read8(p + 32) ^ kSecret[3], read8(p + 40) ^ seed2);
                p += 48;
                left -= 48;
            } while (left >= 48);
            seed ^= seed1 ^ seed2;
        }
        while (left > 16) {
            seed = mix(read8(p) ^ kSecret[1], read8(p + 8) ^ seed);
            p += 16;
            left -= 16;
        }
        // The last 16 bytes, overlapping what was read when fewer are left.
        a = read8(p + left - 16);
        b = read8(p + left - 8);
    }
    a ^= kSecret[1];
    b ^= seed;
    multiply(a, b);
    return mix(a ^ kSecret[0] ^ size, b ^ kSecret[1]);
}

inline std::uint64_t stringHash(QByteArrayView bytes, std::uint64_t seed) noexcept
{
    return stringHash(bytes.data(), std::size_t(bytes.size()), seed);
}

// A text hashes as its UTF-16 code units.
inline std::uint64_t stringHash(QStringView text, std::uint64_t seed) noexcept
{
    return stringHash(text.utf16(), std::size_t(text.size()) * sizeof(char16_t), seed);
}

// A seed for tables of our own keyed by outside data: QHash's random per-process seed, taken once,
// so that a later change of Qt's (QHashSeed::setDeterministicGlobalSeed()) does not move keys
// already placed.
inline std::uint64_t processSeed() noexcept
{
    static const std::uint64_t seed = QHashSeed::globalSeed();
    return seed;
}

// Keys for QHash and QSet that hash with stringHash() (QHash passes its seed); they compare as the
// string they hold.
struct BytesKey {
    QByteArray bytes;
    friend bool operator==(const BytesKey&, const BytesKey&) = default;
    friend size_t qHash(const BytesKey& key, size_t seed = 0) noexcept { return stringHash(key.bytes, seed); }
};

struct TextKey {
    QString text;
    friend bool operator==(const TextKey&, const TextKey&) = default;
    friend size_t qHash(const TextKey& key, size_t seed = 0) noexcept { return stringHash(key.text, seed); }
};

} // namespace larkspan
