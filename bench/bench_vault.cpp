// Sealing and opening a 40 MB history-sized payload with the vault (AES-256-GCM, OpenSSL EVP).
// Compared against: OpenSSL's own `openssl speed -evp aes-256-gcm` on the same machine (16 KB
// blocks, encryption); the ratio vault / openssl is printed after the runs (1.0 = as fast as
// OpenSSL's own loop; the vault adds one allocation and the copy into the sealed buffer).
#include "support/Vault.h"

#include <benchmark/benchmark.h>

#include <QProcess>

#include <openssl/evp.h>
#include <QRegularExpression>

#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <string>

using namespace larkspan;

namespace {

constexpr qsizetype kPayload = 40 * 1024 * 1024;

const Vault& vault()
{
    static const Vault v(QByteArray(Vault::keySize, 'k'));
    return v;
}

const QByteArray& payload()
{
    static const QByteArray data = [] {
        QByteArray d(kPayload, Qt::Uninitialized);
        quint32 x = 2463534242u;
        for (qsizetype i = 0; i < d.size(); ++i) { // xorshift bytes; AES-GCM speed does not depend on content
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            d[i] = char(x);
        }
        return d;
    }();
    return data;
}

void BM_Seal40MB(benchmark::State& state)
{
    const QByteArray& data = payload();
    for (auto _ : state) {
        auto sealed = vault().seal(data);
        benchmark::DoNotOptimize(sealed);
    }
    state.SetBytesProcessed(state.iterations() * kPayload);
}
BENCHMARK(BM_Seal40MB)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_Open40MB(benchmark::State& state)
{
    const QByteArray sealed = *vault().seal(payload());
    for (auto _ : state) {
        auto opened = vault().open(sealed);
        if (!opened)
            state.SkipWithError("open failed");
        benchmark::DoNotOptimize(opened);
    }
    state.SetBytesProcessed(state.iterations() * kPayload);
}
// Wall time: from 4 MB on the content is opened on several threads (Vault::defaultSplit()).
BENCHMARK(BM_Open40MB)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

// Opening in place as the history is opened at start-up, wall time: arguments are the content in
// MB and the threads; 1 thread is GCM in one piece on the calling thread (as before segments), more
// are the program's segments (Vault::defaultSplit()) on that many threads, and 0 is one segment on
// the calling thread alone (the price of AES-CTR and GHASH run apart instead of OpenSSL's stitched
// GCM loop). The sealed bytes are copied back into the same buffer
// between runs, outside the timing, so no run pays for fresh pages.
void BM_OpenInPlace(benchmark::State& state)
{
    const qsizetype size = qsizetype(state.range(0)) << 20;
    const int threads = int(state.range(1));
    const Vault::Split split = threads == 1   ? Vault::Split{std::numeric_limits<qsizetype>::max(), 0, 1}
                               : threads == 0 ? Vault::Split{0, 0, 1}
                                              : Vault::Split{0, Vault::defaultSplit().segmentBytes, threads};
    const QByteArray sealed = *vault().seal(payload().left(size));
    QByteArray work(sealed.size(), Qt::Uninitialized);
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(work.data(), sealed.constData(), size_t(sealed.size()));
        state.ResumeTiming();
        auto opened = vault().openInPlace(work, split);
        if (!opened) {
            state.SkipWithError("open failed");
            break;
        }
        benchmark::DoNotOptimize(opened);
    }
    state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_OpenInPlace)
    ->ArgsProduct({{1, 2, 4, 8, 40}, {1, 0, 2, 4}})
    ->ArgNames({"MB", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5)
    ->UseRealTime();

// Context for the ratio: the bare EVP cipher over the same 40 MB into a buffer that is reused, so
// no fresh pages are touched. The distance between this and BM_Seal40MB is the cost of the new
// 40 MB result buffer (page faults); the distance to the openssl figure is memory versus cache.
void BM_BareEvpReusedBuffer40MB(benchmark::State& state)
{
    const QByteArray& data = payload();
    QByteArray out(kPayload + 16, Qt::Uninitialized);
    const unsigned char key[32] = {1};
    const unsigned char iv[12] = {2};
    unsigned char tag[16];
    for (auto _ : state) {
        EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
        int len = 0, tail = 0;
        EVP_EncryptInit_ex2(c, EVP_aes_256_gcm(), key, iv, nullptr);
        EVP_EncryptUpdate(c, reinterpret_cast<unsigned char*>(out.data()), &len,
                          reinterpret_cast<const unsigned char*>(data.constData()), int(data.size()));
        EVP_EncryptFinal_ex(c, reinterpret_cast<unsigned char*>(out.data()) + len, &tail);
        EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, 16, tag);
        EVP_CIPHER_CTX_free(c);
        benchmark::DoNotOptimize(tag);
    }
    state.SetBytesProcessed(state.iterations() * kPayload);
}
BENCHMARK(BM_BareEvpReusedBuffer40MB)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Remembers the throughput of each run for the comparison printed at the end.
class Reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            const auto it = run.counters.find("bytes_per_second");
            if (it != run.counters.end() && !run.error_occurred)
                throughput[run.benchmark_name()] = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> throughput;
};

// OpenSSL's own AES-256-GCM figure in bytes per second, or 0 when it cannot be had.
double opensslSpeed()
{
    QProcess p;
    p.start(QStringLiteral("openssl"), {"speed", "-evp", "aes-256-gcm", "-bytes", "16384", "-seconds", "2"});
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return 0;
    }
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const auto m =
        QRegularExpression(QStringLiteral(R"(AES-256-GCM\s+([0-9.]+)k)"), QRegularExpression::CaseInsensitiveOption)
            .match(out);
    return m.hasMatch() ? m.captured(1).toDouble() * 1000.0 : 0.0;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const double reference = opensslSpeed();
    if (reference <= 0) {
        std::printf("openssl speed -evp aes-256-gcm: no figure (is the openssl program installed?)\n");
        return 0;
    }
    std::printf("\nReference: openssl speed -evp aes-256-gcm (16384-byte blocks): %.0f MB/s\n", reference / 1e6);
    for (const auto& [name, bytesPerSecond] : reporter.throughput)
        std::printf("%-44s %8.0f MB/s  ratio to openssl: %.2f\n", name.c_str(), bytesPerSecond / 1e6,
                    bytesPerSecond / reference);
    return 0;
}
