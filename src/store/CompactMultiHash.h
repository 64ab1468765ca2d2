#pragma once

#include <QHash>
#include <QMultiHash>
#include <QUuid>

#include <algorithm>
#include <array>
#include <cstring>

namespace larkspan {

// A multi-hash for indexes where nearly every key has one value (entry ids, content keys of
// entries that are merged when they repeat): the first value of a key sits in a plain QHash, so
// it costs one slot and no node of its own, and only the rare further values go to a QMultiHash
// beside it. At 100,000 entries that saves a heap node per entry against QMultiHash (whose every
// value is a separately allocated chain link) and one allocation per insertion.
//
// Holds pairs as QMultiHash does (the same pair may be there twice); the values of a key come in
// no particular order.
// Which of CompactMultiHash's parts holds a key: a few bits of a cheap mix of the key, unrelated
// to the seeded hash QHash places it by. Only the spread over the parts depends on it.
template <class K> struct CompactMultiHashPart {
    static size_t mix(const K& key)
    {
        using ::qHash;
        return qHash(key, size_t(0));
    }
};
template <> struct CompactMultiHashPart<QUuid> {
    static size_t mix(const QUuid& id)
    {
        quint64 half[2];
        static_assert(sizeof(half) == sizeof(QUuid));
        std::memcpy(half, &id, sizeof(half));
        return size_t(half[0] ^ (half[1] * 0xff51afd7ed558ccdULL));
    }
};

template <class K, class V> class CompactMultiHash {
public:
    // The pairs are spread over kParts tables by their key, so that a hash can be filled on
    // several threads at once, each filling parts of its own (insertIn()).
    static constexpr int kParts = 16;
    static int partOf(const K& key)
    {
        return int((quint64(CompactMultiHashPart<K>::mix(key)) * 0x9e3779b97f4a7c15ULL) >> 60);
    }
    static_assert(kParts == 16, "partOf() takes four bits");

    // Room for `size` pairs spread evenly, or for `size` in one part.
    void reserve(qsizetype size)
    {
        if (size / kParts > 0) {
            for (QHash<K, V>& part : m_first)
                part.reserve(size / kParts);
        }
    }
    void reservePart(int part, qsizetype size)
    {
        if (size > 0)
            m_first[size_t(part)].reserve(size);
    }
    void clear()
    {
        for (int p = 0; p < kParts; ++p) {
            m_first[size_t(p)].clear();
            m_more[size_t(p)].clear();
        }
    }
    bool isEmpty() const
    {
        return std::all_of(m_first.cbegin(), m_first.cend(), [](const QHash<K, V>& part) { return part.isEmpty(); });
    }
    // Pairs held.
    qsizetype size() const
    {
        qsizetype n = 0;
        for (int p = 0; p < kParts; ++p)
            n += m_first[size_t(p)].size() + m_more[size_t(p)].size();
        return n;
    }

    bool contains(const K& key) const { return first(key).contains(key); }
    bool contains(const K& key, const V& value) const
    {
        const int part = partOf(key);
        const QHash<K, V>& first = m_first[size_t(part)];
        const auto it = first.constFind(key);
        if (it == first.cend())
            return false;
        const QMultiHash<K, V>& more = m_more[size_t(part)];
        return *it == value || (!more.isEmpty() && more.contains(key, value));
    }

    void insert(const K& key, const V& value) { insertIn(partOf(key), key, value); }
    // The same for a key of the part `part` (partOf(key)). Calls for different parts may run at
    // once on different threads, while nothing else uses the hash.
    void insertIn(int part, const K& key, const V& value)
    {
        Q_ASSERT(part == partOf(key));
        QHash<K, V>& first = m_first[size_t(part)];
        const qsizetype before = first.size();
        V& slot = first[key];
        if (first.size() != before)
            slot = value;
        else
            m_more[size_t(part)].insert(key, value);
    }

    // The same, unless the pair is there already; false then.
    bool insertUnique(const K& key, const V& value) { return insertUniqueIn(partOf(key), key, value); }
    bool insertUniqueIn(int part, const K& key, const V& value)
    {
        Q_ASSERT(part == partOf(key));
        QHash<K, V>& first = m_first[size_t(part)];
        const qsizetype before = first.size();
        V& slot = first[key];
        if (first.size() != before) {
            slot = value;
            return true;
        }
        QMultiHash<K, V>& more = m_more[size_t(part)];
        if (slot == value || (!more.isEmpty() && more.contains(key, value)))
            return false;
        more.insert(key, value);
        return true;
    }

    // Removes one pair equal to (key, value); false when there is none.
    bool removeOne(const K& key, const V& value)
    {
        const int part = partOf(key);
        QHash<K, V>& first = m_first[size_t(part)];
        QMultiHash<K, V>& more = m_more[size_t(part)];
        const auto it = first.find(key);
        if (it == first.end())
            return false;
        if (*it == value) {
            // A further value of the key, if any, moves up to the first place.
            if (!more.isEmpty()) {
                if (const auto further = more.find(key); further != more.end()) {
                    *it = *further;
                    more.erase(further);
                    return true;
                }
            }
            first.erase(it);
            return true;
        }
        if (more.isEmpty())
            return false;
        const auto further = more.find(key, value);
        if (further == more.end())
            return false;
        more.erase(further);
        return true;
    }

    // The same pairs, each key's first value the same (the rest in any order).
    bool operator==(const CompactMultiHash& other) const { return m_first == other.m_first && m_more == other.m_more; }

    // Calls `visit(value)` for every value of the key.
    template <class Visit> void forEach(const K& key, Visit&& visit) const
    {
        const int part = partOf(key);
        const QHash<K, V>& first = m_first[size_t(part)];
        const auto it = first.constFind(key);
        if (it == first.cend())
            return;
        visit(*it);
        const QMultiHash<K, V>& more = m_more[size_t(part)];
        if (more.isEmpty())
            return;
        for (auto [at, end] = more.equal_range(key); at != end; ++at)
            visit(*at);
    }

private:
    const QHash<K, V>& first(const K& key) const { return m_first[size_t(partOf(key))]; }

    std::array<QHash<K, V>, kParts> m_first;
    std::array<QMultiHash<K, V>, kParts> m_more;
};

} // namespace larkspan
