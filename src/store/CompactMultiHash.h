#pragma once

#include <QHash>
#include <QMultiHash>

namespace larkspan {

// A multi-hash for indexes where nearly every key has one value (entry ids, content keys of
// entries that are merged when they repeat): the first value of a key sits in a plain QHash, so
// it costs one slot and no node of its own, and only the rare further values go to a QMultiHash
// beside it. At 100,000 entries that saves a heap node per entry against QMultiHash (whose every
// value is a separately allocated chain link) and one allocation per insertion.
//
// Holds pairs as QMultiHash does (the same pair may be there twice); the values of a key come in
// no particular order.
template<class K, class V>
class CompactMultiHash {
public:
    void reserve(qsizetype size) { m_first.reserve(size); }
    void clear()
    {
        m_first.clear();
        m_more.clear();
    }
    bool isEmpty() const { return m_first.isEmpty(); }
    // Pairs held.
    qsizetype size() const { return m_first.size() + m_more.size(); }

    bool contains(const K& key) const { return m_first.contains(key); }
    bool contains(const K& key, const V& value) const
    {
        const auto it = m_first.constFind(key);
        if (it == m_first.cend())
            return false;
        return *it == value || (!m_more.isEmpty() && m_more.contains(key, value));
    }

    void insert(const K& key, const V& value)
    {
        const qsizetype before = m_first.size();
        V& slot = m_first[key];
        if (m_first.size() != before)
            slot = value;
        else
            m_more.insert(key, value);
    }

    // The same, unless the pair is there already; false then.
    bool insertUnique(const K& key, const V& value)
    {
        const qsizetype before = m_first.size();
        V& slot = m_first[key];
        if (m_first.size() != before) {
            slot = value;
            return true;
        }
        if (slot == value || (!m_more.isEmpty() && m_more.contains(key, value)))
            return false;
        m_more.insert(key, value);
        return true;
    }

    // Removes one pair equal to (key, value); false when there is none.
    bool removeOne(const K& key, const V& value)
    {
        const auto it = m_first.find(key);
        if (it == m_first.end())
            return false;
        if (*it == value) {
            // A further value of the key, if any, moves up to the first place.
            if (!m_more.isEmpty()) {
                if (const auto more = m_more.find(key); more != m_more.end()) {
                    *it = *more;
                    m_more.erase(more);
                    return true;
                }
            }
            m_first.erase(it);
            return true;
        }
        if (m_more.isEmpty())
            return false;
        const auto more = m_more.find(key, value);
        if (more == m_more.end())
            return false;
        m_more.erase(more);
        return true;
    }

    // The same pairs, each key's first value the same (the rest in any order).
    bool operator==(const CompactMultiHash& other) const
    {
        return m_first == other.m_first && m_more == other.m_more;
    }

    // Calls `visit(value)` for every value of the key.
    template<class Visit>
    void forEach(const K& key, Visit&& visit) const
    {
        const auto it = m_first.constFind(key);
        if (it == m_first.cend())
            return;
        visit(*it);
        if (m_more.isEmpty())
            return;
        for (auto [at, end] = m_more.equal_range(key); at != end; ++at)
            visit(*at);
    }

private:
    QHash<K, V> m_first;
    QMultiHash<K, V> m_more;
};

} // namespace larkspan
