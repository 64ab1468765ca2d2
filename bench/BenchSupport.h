// What several benchmark programs share: a pasteboard in memory, and a reporter that keeps each
// run's time for the ratios a program prints after its runs.
#pragma once

#include "platform/Pasteboard.h"

#include <benchmark/benchmark.h>

#include <map>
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
        for (const Run& run : runs)
            if (!run.error_occurred)
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

} // namespace larkspan::bench
