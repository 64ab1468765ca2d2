// Keyword matching while the user types anywhere: the cost of one key press against 10,000
// snippets, through the keyword index the expander uses, beside the plain scan of every keyword.
//
// Compared against: 1 µs per key on average. The match runs on the main thread for every key the
// user types in any application, so it must stay far below what a person can notice.
//
// Also: filling a snippet of 1,000 and 20,000 date placeholders ("{date+1d}"), on the main thread
// when its keyword is typed. Compared against: formatting the same number of dates with one ICU
// formatter made beforehand (the floor); making two pattern generators for each placeholder, as
// before, took 11.5 s for 20,000.
//
// Also: reading a binary property list to import (on the import worker) that declares 1 million
// and 10 million objects, in a file as large as an import may be, all but its first bytes a table
// of offsets to one object. Compared against: refused at once, with nothing made for the objects
// (room for each declared object, made before, cost 500 MB and several seconds for 10 million).
#include "snippets/PropertyList.h"
#include "snippets/Snippet.h"
#include "snippets/SnippetMatcher.h"
#include "snippets/SnippetPlaceholders.h"

#include <QRandomGenerator>

#include <benchmark/benchmark.h>

using namespace larkspan;

namespace {

// 10,000 keywords of 3 to 9 characters, most beginning with ";", all ending in lower-case letters
// (the worst case for a last-character bucket).
QList<Snippet> manySnippets(int count)
{
    QRandomGenerator random(42);
    QList<Snippet> out;
    out.reserve(count);
    for (int i = 0; i < count; ++i) {
        QString keyword = i % 4 ? QStringLiteral(";") : QString();
        const int length = 2 + int(random.bounded(7));
        for (int c = 0; c < length; ++c)
            keyword += QChar(u'a' + random.bounded(26));
        out << Snippet{QUuid::createUuid(), keyword, QStringLiteral("text"), std::nullopt};
    }
    return out;
}

// Ordinary prose typed key by key, with now and then a keyword.
QStringList keys()
{
    const QString prose = QStringLiteral("the quick brown fox jumps over the lazy dog; then it writes ;sig and "
                                         "goes home to sleep before the evening news begins ");
    QStringList out;
    for (QChar c : prose)
        out << QString(c);
    return out;
}

void perKeyIndexed(benchmark::State& state)
{
    const QList<Snippet> snippets = manySnippets(int(state.range(0)));
    const SnippetKeywordIndex index(snippets);
    const QStringList typed = keys();
    SnippetMatcher matcher;
    qsizetype at = 0;
    for (auto _ : state) {
        matcher.append(typed[at]);
        benchmark::DoNotOptimize(matcher.match(index));
        at = (at + 1) % typed.size();
    }
    state.SetLabel("per key, keyword index");
}

void perKeyScan(benchmark::State& state)
{
    const QList<Snippet> snippets = manySnippets(int(state.range(0)));
    const QStringList typed = keys();
    SnippetMatcher matcher;
    qsizetype at = 0;
    for (auto _ : state) {
        matcher.append(typed[at]);
        benchmark::DoNotOptimize(matcher.match(snippets));
        at = (at + 1) % typed.size();
    }
    state.SetLabel("per key, scan of every keyword");
}

void buildIndex(benchmark::State& state)
{
    const QList<Snippet> snippets = manySnippets(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(SnippetKeywordIndex(snippets));
    state.SetLabel("after every change of the list");
}

// "bplist00", one null object, `count` one-byte offsets to it, and a trailer declaring `count` objects.
QByteArray declaringObjects(quint64 count)
{
    QByteArray out = "bplist00" + QByteArray(1, '\0') + QByteArray(qsizetype(count), char(8));
    out += QByteArray(6, '\0');
    out += char(1); // offset width
    out += char(1); // reference width
    for (const quint64 n : {count, quint64(0), quint64(9)})
        for (int b = 7; b >= 0; --b)
            out += char((n >> (8 * b)) & 0xFF);
    return out;
}

void readDeclaredObjects(benchmark::State& state)
{
    const QByteArray bytes = declaringObjects(quint64(state.range(0)));
    PropertyList::Problem problem = PropertyList::Problem::none;
    for (auto _ : state)
        benchmark::DoNotOptimize(PropertyList::read(bytes, &problem));
    state.SetLabel(problem == PropertyList::Problem::tooLarge ? "refused: too large" : "read");
}

} // namespace

void fillDates(benchmark::State& state)
{
    const Snippet dates{QUuid::createUuid(), QStringLiteral(";d"),
                        QStringLiteral("{date+1d} ").repeated(int(state.range(0))), std::nullopt};
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (auto _ : state)
        benchmark::DoNotOptimize(SnippetText::expand(dates, std::nullopt, now));
}

void formatDatesOnly(benchmark::State& state)
{
    const SnippetClock clock;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (auto _ : state)
        for (int i = 0; i < state.range(0); ++i)
            benchmark::DoNotOptimize(clock.dateText(now.addDays(1)));
}

BENCHMARK(perKeyIndexed)->Arg(10000);
BENCHMARK(perKeyScan)->Arg(10000);
BENCHMARK(buildIndex)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(fillDates)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(formatDatesOnly)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(readDeclaredObjects)->Arg(1'000'000)->Arg(10'000'000);
BENCHMARK_MAIN();
