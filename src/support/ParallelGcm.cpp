#include "support/ParallelGcm.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <pthread.h>

namespace larkspan::gcm {

namespace {

constexpr std::size_t kBlock = 16;
// Each segment goes through the hash and the cipher in steps of this size, so that the bytes the
// hash has just read are still in the cache when the cipher reads them.
constexpr std::size_t kStep = std::size_t(16) << 10;

std::uint64_t loadBigEndian(const unsigned char* p)
{
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | p[i];
    return v;
}

void storeBigEndian(std::uint64_t v, unsigned char* p)
{
    for (int i = 7; i >= 0; --i) {
        p[i] = static_cast<unsigned char>(v);
        v >>= 8;
    }
}

Element add(Element a, Element b)
{
    return {a.hi ^ b.hi, a.lo ^ b.lo};
}

struct Context {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    Context() = default;
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    ~Context() { EVP_CIPHER_CTX_free(ctx); }
};

// What one segment gives: the tag of its GHASH-only GCM context.
struct SegmentTag {
    std::array<unsigned char, kBlock> tag{};
    bool ok = false;
};

// The counter block of the keystream `blockOffset` blocks into the ciphertext.
std::array<unsigned char, kBlock> counterAt(const unsigned char* nonce, std::size_t blockOffset)
{
    std::array<unsigned char, kBlock> counter{};
    std::memcpy(counter.data(), nonce, 12);
    const auto n = static_cast<std::uint32_t>(2 + blockOffset);
    counter[12] = static_cast<unsigned char>(n >> 24);
    counter[13] = static_cast<unsigned char>(n >> 16);
    counter[14] = static_cast<unsigned char>(n >> 8);
    counter[15] = static_cast<unsigned char>(n);
    return counter;
}

// One opening shared by the threads. A helper thread that starts only after every segment was taken
// (the machine is busy) finds nothing to do and ends without touching the caller's bytes: the
// caller waits for the segments, not for the threads, and the helpers keep this alive themselves.
struct Job {
    unsigned char key[32];
    unsigned char nonce[12];
    const unsigned char* in;
    unsigned char* out;
    std::size_t size;
    std::size_t segmentBytes;
    std::vector<SegmentTag> tags;
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::condition_variable allDone;
    std::size_t done = 0; // segments finished, well or not (under `mutex`)

    Job(const unsigned char* k, const unsigned char* n, const unsigned char* i, unsigned char* o, std::size_t bytes,
        std::size_t segment)
        : in(i), out(o), size(bytes), segmentBytes(segment), tags((bytes + segment - 1) / segment)
    {
        std::memcpy(key, k, sizeof key);
        std::memcpy(nonce, n, sizeof nonce);
    }
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;
    ~Job() { OPENSSL_cleanse(key, sizeof key); }

    // Hashes then deciphers segment `s`; false when OpenSSL fails.
    bool run(std::size_t s, Context& hash, Context& cipher)
    {
        const std::size_t from = s * segmentBytes;
        const std::size_t to = std::min(size, from + segmentBytes);
        const std::array<unsigned char, kBlock> counter = counterAt(nonce, from / kBlock);
        // Any fixed IV serves the hash; the nonce's own makes its E_K(J0) the one of the real tag.
        if (EVP_EncryptInit_ex2(hash.ctx, nullptr, nullptr, nonce, nullptr) != 1
            || EVP_EncryptInit_ex2(cipher.ctx, nullptr, nullptr, counter.data(), nullptr) != 1)
            return false;
        for (std::size_t at = from; at < to; at += kStep) {
            const int n = static_cast<int>(std::min(kStep, to - at));
            int len = 0;
            // The ciphertext is hashed before it is replaced by its plain text.
            if (EVP_EncryptUpdate(hash.ctx, nullptr, &len, in + at, n) != 1
                || EVP_EncryptUpdate(cipher.ctx, out + at, &len, in + at, n) != 1 || len != n)
                return false;
        }
        unsigned char none[kBlock];
        int len = 0;
        return EVP_EncryptFinal_ex(hash.ctx, none, &len) == 1
               && EVP_CIPHER_CTX_ctrl(hash.ctx, EVP_CTRL_GCM_GET_TAG, int(kBlock), tags[s].tag.data()) == 1;
    }

    // Takes segments in order until none is left.
    void work()
    {
        std::optional<Context> hash;
        std::optional<Context> cipher;
        bool ready = false;
        for (std::size_t s = next.fetch_add(1); s < tags.size(); s = next.fetch_add(1)) {
            if (!hash) {
                hash.emplace();
                cipher.emplace();
                if (hash->ctx && cipher->ctx)
                    ready = EVP_EncryptInit_ex2(hash->ctx, EVP_aes_256_gcm(), key, nullptr, nullptr) == 1
                            && EVP_EncryptInit_ex2(cipher->ctx, EVP_aes_256_ctr(), key, nullptr, nullptr) == 1;
            }
            tags[s].ok = ready && run(s, *hash, *cipher);
            const std::lock_guard lock(mutex);
            if (++done == tags.size())
                allDone.notify_all();
        }
    }
};

// E_K(0) (the hash key H) and E_K(nonce || 1) (the mask of the tag), in one call.
bool hashKeyAndMask(const unsigned char* key, const unsigned char* nonce, Element& h, Element& mask)
{
    unsigned char in[2 * kBlock] = {};
    std::memcpy(in + kBlock, nonce, 12);
    in[2 * kBlock - 1] = 1;
    unsigned char out[2 * kBlock + kBlock];
    Context c;
    int len = 0;
    if (!c.ctx || EVP_EncryptInit_ex2(c.ctx, EVP_aes_256_ecb(), key, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_set_padding(c.ctx, 0) != 1 || EVP_EncryptUpdate(c.ctx, out, &len, in, sizeof in) != 1
        || len != int(sizeof in))
        return false;
    h = load(out);
    mask = load(out + kBlock);
    return true;
}

void* runHelper(void* argument)
{
    const std::unique_ptr<std::shared_ptr<Job>> job(static_cast<std::shared_ptr<Job>*>(argument));
    (*job)->work();
    return nullptr;
}

// A helper thread on the job, detached from its start: it keeps the job alive while it runs, and
// nobody waits for its end. (Detaching a running thread afterwards races with its exit: a helper
// that finds no segment left may end and give back its stack while pthread_detach still reads it.)
bool startHelper(const std::shared_ptr<Job>& job)
{
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return false;
    auto held = std::make_unique<std::shared_ptr<Job>>(job);
    pthread_t thread;
    bool started = pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED) == 0;
    started = started && pthread_create(&thread, &attributes, runHelper, held.get()) == 0;
    pthread_attr_destroy(&attributes);
    if (started)
        held.release(); // the thread's own now
    return started;
}

} // namespace

Element load(const unsigned char* block)
{
    return {loadBigEndian(block), loadBigEndian(block + 8)};
}

void store(Element e, unsigned char* block)
{
    storeBigEndian(e.hi, block);
    storeBigEndian(e.lo, block + 8);
}

Element multiply(Element x, Element y)
{
    // The shift-and-add product: bit i of x (the first bit of the block is bit 0) adds y * x^i;
    // a step of x^i is a right shift in this bit order, folding the bit that leaves through R.
    constexpr std::uint64_t kR = 0xe100000000000000ull;
    Element z;
    Element v = y;
    for (int i = 0; i < 128; ++i) {
        const std::uint64_t bit = i < 64 ? (x.hi >> (63 - i)) & 1 : (x.lo >> (127 - i)) & 1;
        const std::uint64_t take = 0 - bit;
        z.hi ^= v.hi & take;
        z.lo ^= v.lo & take;
        const std::uint64_t carry = 0 - (v.lo & 1);
        v.lo = (v.lo >> 1) | (v.hi << 63);
        v.hi = (v.hi >> 1) ^ (kR & carry);
    }
    return z;
}

Element power(Element x, std::uint64_t n)
{
    Element result{0x8000000000000000ull, 0}; // the one of the field
    for (; n; n >>= 1) {
        if (n & 1)
            result = multiply(result, x);
        x = multiply(x, x);
    }
    return result;
}

bool openInSegments(const unsigned char* key, const unsigned char* nonce, const unsigned char* in, unsigned char* out,
                    std::size_t size, const unsigned char* tag, std::size_t segmentBytes, int threads)
{
    if (size > kMaxBytes || segmentBytes == 0 || segmentBytes % kBlock != 0 || segmentBytes > std::size_t(1) << 30
        || threads < 1)
        return false;
    Element h;
    Element mask;
    if (!hashKeyAndMask(key, nonce, h, mask))
        return false;

    const auto job = std::make_shared<Job>(key, nonce, in, out, size, segmentBytes);
    const std::size_t segments = job->tags.size();
    const std::size_t helpers = std::min<std::size_t>(std::size_t(threads), segments) - (segments > 0);
    for (std::size_t i = 0; i < helpers; ++i) {
        if (!startHelper(job))
            break; // no more threads to be had: the ones there are take every segment
    }
    job->work();
    {
        std::unique_lock lock(job->mutex);
        job->allDone.wait(lock, [&] { return job->done == segments; });
    }
    const std::vector<SegmentTag>& tags = job->tags;

    // Fold the segments in order: acc = acc * H^(blocks of the segment) + Y_s * H.
    const std::size_t fullBlocks = segmentBytes / kBlock;
    Element hFull = power(h, fullBlocks);
    Element acc;
    for (std::size_t s = 0; s < segments; ++s) {
        if (!tags[s].ok)
            return false;
        const std::size_t bytes = std::min(segmentBytes, size - s * segmentBytes);
        const std::size_t blocks = (bytes + kBlock - 1) / kBlock;
        // The segment's tag is ((Y_s ^ [bits of the segment]_64 || 0_64) * H) ^ E_K(J0).
        const Element lengths{std::uint64_t(bytes) * 8, 0};
        const Element yTimesH = add(add(load(tags[s].tag.data()), mask), multiply(lengths, h));
        acc = add(multiply(acc, blocks == fullBlocks ? hFull : power(h, blocks)), yTimesH);
    }
    // The whole: ((Y ^ [0]_64 || [bits of the ciphertext]_64) * H) ^ E_K(J0), with acc = Y * H.
    const Element lengths{0, std::uint64_t(size) * 8};
    unsigned char expected[kBlock];
    store(add(add(acc, multiply(lengths, h)), mask), expected);
    const bool same = CRYPTO_memcmp(expected, tag, kBlock) == 0;
    // The hash key and what is derived from it leave no trace on the stack.
    OPENSSL_cleanse(&h, sizeof h);
    OPENSSL_cleanse(&mask, sizeof mask);
    OPENSSL_cleanse(&hFull, sizeof hFull);
    return same;
}

} // namespace larkspan::gcm
