#include "store/CompactMultiHash.h"

#include <gtest/gtest.h>

#include <QMultiHash>
#include <QRandomGenerator>

#include <algorithm>
#include <vector>

using namespace larkspan;

namespace {

std::vector<int> valuesOf(const CompactMultiHash<int, int>& hash, int key)
{
    std::vector<int> out;
    hash.forEach(key, [&](int value) { out.push_back(value); });
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<int> valuesOf(const QMultiHash<int, int>& hash, int key)
{
    std::vector<int> out;
    for (auto [it, end] = hash.equal_range(key); it != end; ++it)
        out.push_back(*it);
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

// Random insertions (plain and unique) and removals over few keys and values, so that keys with
// several values, repeated pairs and removals of the first value of a key all happen often: the
// hash holds, key by key, the same values as a QMultiHash given the same operations.
TEST(CompactMultiHashTest, RandomOperationsMatchAQMultiHash)
{
    for (quint32 seed : {1u, 2u, 3u}) {
        QRandomGenerator rng(seed);
        CompactMultiHash<int, int> hash;
        QMultiHash<int, int> model;
        for (int step = 0; step < 4000; ++step) {
            const int key = int(rng.bounded(12));
            const int value = int(rng.bounded(5));
            switch (rng.bounded(4)) {
            case 0:
                hash.insert(key, value);
                model.insert(key, value);
                break;
            case 1: {
                const bool had = model.contains(key, value);
                EXPECT_EQ(hash.insertUnique(key, value), !had) << "seed " << seed << " step " << step;
                if (!had)
                    model.insert(key, value);
                break;
            }
            default: {
                auto it = model.find(key, value);
                const bool had = it != model.end();
                if (had)
                    model.erase(it);
                EXPECT_EQ(hash.removeOne(key, value), had) << "seed " << seed << " step " << step;
            }
            }
            ASSERT_EQ(hash.size(), model.size()) << "seed " << seed << " step " << step;
            for (int k = 0; k < 12; ++k) {
                ASSERT_EQ(valuesOf(hash, k), valuesOf(model, k)) << "key " << k << " seed " << seed << " step " << step;
                ASSERT_EQ(hash.contains(k), model.contains(k));
                for (int v = 0; v < 5; ++v)
                    ASSERT_EQ(hash.contains(k, v), model.contains(k, v));
            }
        }
        hash.clear();
        EXPECT_TRUE(hash.isEmpty());
        EXPECT_EQ(hash.size(), 0);
    }
}
