// What several benchmark programs share: a pasteboard in memory, and a reporter that keeps each
// run's time for the ratios a program prints after its runs.
#pragma once

#include "platform/Pasteboard.h"

#include <benchmark/benchmark.h>

#include <QString>
#include <QStringView>

#include <cstring>
#include <map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <string>
#include <vector>

namespace larkspan::bench {

// Holds what is written to it; nothing else reads or writes it.
class MemoryPasteboard : public Pasteboard {
public:
    qint64 changeCount() const override { return m_count; }
    QStringList types() const override { return {}; }
    QList<Item> items() const override { return m_items; }
    std::optional<QByteArray> data(const QString&) const override { return std::nullopt; }
    void clear() override { m_items.clear(), ++m_count; }
    void writeItems(const QList<Item>& items) override { m_items = items, ++m_count; }

private:
    qint64 m_count = 1;
    QList<Item> m_items;
};

// Real time per iteration by benchmark name, in each benchmark's unit.
class TimesReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (!run.error_occurred) {
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
                cpuTimes[run.benchmark_name()] = run.GetAdjustedCPUTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
    // The processor time of the benchmark's own thread (work handed to other threads is not in it).
    std::map<std::string, double> cpuTimes;
};

// The floor of a plain search over many texts: each entry's texts case-folded once into one
// buffer, entry after entry (every text followed by U+FFFF, which no term holds), and a term
// searched in it by comparing its first and last UTF-16 unit with eight places at once (SSE2) and
// the rest only where both agree. Faster here than glibc's memmem over the bytes (which prepares
// the term at every call, and may match at an odd byte) and than QStringView::indexOf: the
// fastest scan of the same work we know how to write.
class FoldedCopy {
public:
    // Adds one text of the current entry, case-folded.
    void add(QStringView text)
    {
        m_buffer.append(text.toString().toCaseFolded());
        m_buffer.append(QChar(0xFFFF));
    }
    // Ends the current entry (its texts are those added since the last end).
    void endEntry() { m_starts.push_back(m_buffer.size()); }
    qsizetype entries() const { return qsizetype(m_starts.size()) - 1; }

    // Calls found(entry) for every entry holding the (case-folded) term, in order, while it
    // returns true.
    template <class Found> void forEachMatch(QStringView foldedTerm, Found&& found) const
    {
        qsizetype entry = 0;
        qsizetype from = 0;
        while (entry < entries()) {
            const qsizetype at = find(foldedTerm, from, m_buffer.size());
            if (at < 0)
                return;
            while (m_starts[size_t(entry) + 1] <= at)
                ++entry;
            if (!found(entry))
                return;
            ++entry;
            from = m_starts[size_t(entry)];
        }
    }
    // Whether one entry holds the (case-folded) term.
    bool holds(qsizetype entry, QStringView foldedTerm) const
    {
        return find(foldedTerm, m_starts[size_t(entry)], m_starts[size_t(entry) + 1]) >= 0;
    }

private:
    qsizetype find(QStringView term, qsizetype from, qsizetype to) const
    {
        const qsizetype n = term.size();
        if (n == 0)
            return from < to ? from : -1;
        const char16_t* base = reinterpret_cast<const char16_t*>(m_buffer.constData());
        const char16_t* t = reinterpret_cast<const char16_t*>(term.data());
        const char16_t first = t[0], last = t[n - 1];
        qsizetype i = from;
        const qsizetype stop = to - n; // the last start a match can have
#if defined(__SSE2__)
        // Eight starts at a time: the first and the last unit of the term compared at once, the
        // rest only where both agree (the fastest search without an index we know of).
        const __m128i firsts = _mm_set1_epi16(short(first));
        const __m128i lasts = _mm_set1_epi16(short(last));
        for (; i + 8 <= stop + 1; i += 8) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + i + n - 1));
            unsigned mask =
                unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi16(a, firsts), _mm_cmpeq_epi16(b, lasts))));
            while (mask) {
                const int bit = __builtin_ctz(mask);
                const qsizetype at = i + bit / 2;
                if (n <= 2 || std::memcmp(base + at + 1, t + 1, size_t(n - 2) * 2) == 0)
                    return at;
                mask &= ~(3u << bit);
            }
        }
#endif
        for (; i <= stop; ++i)
            if (base[i] == first && base[i + n - 1] == last && std::memcmp(base + i, t, size_t(n) * 2) == 0)
                return i;
        return -1;
    }

    QString m_buffer;
    std::vector<qsizetype> m_starts{0};
};

} // namespace larkspan::bench
