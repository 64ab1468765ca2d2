#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace larkspan {

// A half-open range [start, end) of UTF-16 positions in one text.
struct TextRange {
    qsizetype start = 0;
    qsizetype end = 0;

    qsizetype length() const { return end - start; }
    bool isEmpty() const { return end <= start; }
    // Both non-empty and each begins before the other ends; ranges that only touch do not overlap.
    bool overlaps(const TextRange& other) const
    {
        return !isEmpty() && !other.isEmpty() && start < other.end && other.start < end;
    }
    bool operator==(const TextRange&) const = default;
};

// The kinds of personal detail. The raw values are also the labels of the placeholders ("[EMAIL_1]").
enum class FindingKind { card, iban, ssn, email, phone, key, code, number, name };

QString toString(FindingKind kind);
std::optional<FindingKind> findingKindFromString(const QString& raw);
QList<FindingKind> allFindingKinds();
// Which of two overlapping findings survives: the lower rank wins.
int overlapRank(FindingKind kind);

inline size_t qHash(FindingKind kind, size_t seed = 0) noexcept
{
    return ::qHash(int(kind), seed);
}

// One personal detail found in a text.
struct Finding {
    FindingKind kind = FindingKind::number;
    TextRange range;
    bool operator==(const Finding&) const = default;
};

} // namespace larkspan
