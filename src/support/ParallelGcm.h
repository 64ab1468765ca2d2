#pragma once

#include <cstddef>
#include <cstdint>

// AES-256-GCM opening (12-byte nonce, no associated data) cut into segments that are deciphered and
// authenticated side by side, with OpenSSL's own AES-CTR and GHASH doing the work on every segment:
//
// - the keystream of a segment starting `b` blocks into the ciphertext is AES-CTR from the counter
//   block nonce || (2 + b) (GCM's first block uses nonce || 2 and counts in the low 32 bits only;
//   the size bound below keeps that count from wrapping, so the full-width CTR count is the same);
// - the GHASH of a segment comes from a GCM context that takes the segment as associated data
//   only: its tag is ((Y_s ^ lengths_s) * H) ^ E_K(J0), with Y_s the hash state over the segment's
//   blocks alone, which gives Y_s * H;
// - the hash over all segments is the sum of those, each times H to the number of blocks after
//   it, folded in order (Horner's rule); the length block of the whole and E_K(J0) finish the tag.
//
// Only the combining step multiplies in GF(2^128) here, a few times per segment.
namespace larkspan::gcm {

// A GF(2^128) element in GCM's bit order: `hi` holds bytes 0..7 of the 16-byte block read as a
// big-endian number, `lo` bytes 8..15 (the first bit of the block is the top bit of `hi`).
struct Element {
    std::uint64_t hi = 0;
    std::uint64_t lo = 0;
    bool operator==(const Element&) const = default;
};

Element load(const unsigned char* block);
void store(Element e, unsigned char* block);
// The product in GCM's field (reflected bit order, x^128 + x^7 + x^2 + x + 1).
Element multiply(Element x, Element y);
// x to the power n (n >= 0).
Element power(Element x, std::uint64_t n);

// The largest ciphertext these functions take: the 32-bit block counter of GCM never wraps.
constexpr std::size_t kMaxBytes = (std::size_t(0xffffffffu) - 2) * 16;

// Deciphers `size` bytes from `in` into `out` (which may be `in` itself; otherwise the two do not
// overlap) under `key` (32 bytes) and `nonce` (12 bytes), and checks the outcome against `tag`
// (16 bytes), comparing in constant time. The ciphertext is cut into segments of `segmentBytes`
// (a multiple of 16; the last may be shorter) taken in order by up to `threads` threads, the calling
// one included, which returns as soon as every segment is done: a helper the system starts late
// finds none left and does not hold it up. Each segment is hashed before it is deciphered, so
// `in` == `out` works.
// False when the tag does not match, the arguments are out of range or OpenSSL fails: `out` then
// holds bytes that must not be used.
bool openInSegments(const unsigned char* key, const unsigned char* nonce, const unsigned char* in, unsigned char* out,
                    std::size_t size, const unsigned char* tag, std::size_t segmentBytes, int threads);

} // namespace larkspan::gcm
