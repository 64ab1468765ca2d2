// The connector's reply path: reading and writing a full page of entries (50 entries of 4000
// characters, the largest "recent" reply) with JSONValue, compared against Qt's own JSON
// reader and writer on the same text, and the cost of keeping an oversized reply in bounds.
#include "api/JSONValue.h"
#include "api/ReplyLimit.h"
#include "api/Wire.h"

#include <QJsonDocument>

#include <benchmark/benchmark.h>

using namespace larkspan;

namespace {

APIResponse fullPage(const QString& text)
{
    JSONValue::Array entries;
    for (int i = 1; i <= 50; ++i) {
        entries.push_back(
            JSONValue(JSONValue::Object{{QStringLiteral("index"), JSONValue(i)},
                                        {QStringLiteral("text"), JSONValue(text)},
                                        {QStringLiteral("kind"), JSONValue(QStringLiteral("text"))},
                                        {QStringLiteral("date"), JSONValue(QStringLiteral("2026-01-31T09:30:00Z"))},
                                        {QStringLiteral("app"), JSONValue(QStringLiteral("Mail"))},
                                        {QStringLiteral("pinned"), JSONValue(false)}}));
    }
    return APIResponse::success(1, JSONValue(JSONValue::Object{{QStringLiteral("entries"), JSONValue(entries)}}));
}

const QString kText = QString(4000, QLatin1Char('a'));

void BM_EncodeReplyLine(benchmark::State& state)
{
    const APIResponse reply = fullPage(kText);
    for (auto _ : state)
        benchmark::DoNotOptimize(reply.encodedLine());
}
BENCHMARK(BM_EncodeReplyLine);

void BM_DecodeReplyLine(benchmark::State& state)
{
    const QByteArray line = *fullPage(kText).encodedLine();
    for (auto _ : state)
        benchmark::DoNotOptimize(APIResponse::decode(line));
}
BENCHMARK(BM_DecodeReplyLine);

// Baseline: Qt's reader and writer over the same bytes.
void BM_QtJsonRoundTrip(benchmark::State& state)
{
    const QByteArray line = *fullPage(kText).encodedLine();
    for (auto _ : state) {
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        benchmark::DoNotOptimize(doc.toJson(QJsonDocument::Compact));
    }
}
BENCHMARK(BM_QtJsonRoundTrip);

void BM_ReplyLimitOversized(benchmark::State& state)
{
    QString heavy;
    for (int i = 0; i < 4000; ++i)
        heavy += QStringLiteral("👨‍👩‍👧‍👦");
    const APIResponse reply = fullPage(heavy);
    for (auto _ : state)
        benchmark::DoNotOptimize(ReplyLimit::bounded(reply));
}
BENCHMARK(BM_ReplyLimitOversized);

} // namespace

BENCHMARK_MAIN();
