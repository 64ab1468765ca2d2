// What several benchmark programs share: a pasteboard in memory, and a reporter that keeps each
// run's time for the ratios a program prints after its runs.
#pragma once

#include "base/TextUnits.h"
#include "platform/Pasteboard.h"

#include <benchmark/benchmark.h>

#include <QString>
#include <QStringView>

#include <cstring>
#include <map>

#include <string>
#include <vector>

namespace larkspan::bench {

// How long a benchmark waits for what must come (a frame, an answer) before it reports it missing.
// Such a wait ends on its event; this limit only ends one that would hang, far beyond what the
// event takes on a loaded machine (a frame that comes after 5 s there is late, not missing).
constexpr int kPatienceMs = 60'000;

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
        return TextUnits::findUnits(reinterpret_cast<const char16_t*>(m_buffer.constData()), from, to, term);
    }

    QString m_buffer;
    std::vector<qsizetype> m_starts{0};
};

} // namespace larkspan::bench
