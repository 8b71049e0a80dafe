/*
 * Tests a cache that maps the bytes of a formula body to its DVI, or to null when the formula is
 * known to fail. Both store and find copy, so the caller keeps what it stores and owns, and must
 * delete, what it finds. Entries are limited by a byte budget, which drops the least recently used
 * first, and by a count that takes effect when flushIfFull is called. The last tests cover the
 * shared instance and use from several threads.
 */
#include "qvlatex/DVIRegistry.h"

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace qvlatex {
namespace {

// The explicit length keeps zero bytes, which would end a C string.
std::string bytesOf(const DVI& dvi) {
    return std::string(reinterpret_cast<const char*>(dvi.getData()), dvi.getLength());
}

// Taking the string by value gives a writable buffer. It is gone on return, so this relies on the
// DVI constructor copying the bytes.
std::unique_ptr<DVI> dviOf(std::string bytes) {
    return std::make_unique<DVI>(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size());
}

// A miss returns false and does not even write null, because null together with true stands for a
// known failure.
TEST(DVIRegistryTest, MissLeavesTheOutPointerAlone) {
    DVIRegistry registry;
    DVI sentinel;
    DVI* out = &sentinel;
    EXPECT_FALSE(registry.find(" x", &out));
    EXPECT_EQ(out, &sentinel);
}

TEST(DVIRegistryTest, HitsHandOutIndependentCopies) {
    DVIRegistry registry;
    {
        // The source is changed and destroyed before the first find, so a registry that kept the
        // pointer or shared the buffer could not return "abc".
        auto source = dviOf("abc");
        registry.store(" x", source.get());
        source->getData()[0] = 'z';
    }
    DVI* first = nullptr;
    DVI* second = nullptr;
    ASSERT_TRUE(registry.find(" x", &first));
    ASSERT_TRUE(registry.find(" x", &second));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_NE(first->getData(), second->getData());
    EXPECT_EQ(bytesOf(*first), "abc");
    // Writing to one copy and deleting it must affect neither the second copy nor, as the third
    // find shows, the stored entry.
    first->getData()[1] = 'q';
    delete first;
    EXPECT_EQ(bytesOf(*second), "abc");
    delete second;

    DVI* third = nullptr;
    ASSERT_TRUE(registry.find(" x", &third));
    EXPECT_EQ(bytesOf(*third), "abc");
    delete third;
}

TEST(DVIRegistryTest, FailureIsFoundAsNull) {
    DVIRegistry registry;
    registry.store(" \\undefined", nullptr);
    DVI sentinel;
    DVI* out = &sentinel;
    EXPECT_TRUE(registry.find(" \\undefined", &out));
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(registry.size(), 1u);
}

// A DVI of length 0 is still an object; only a null pointer records a failure.
TEST(DVIRegistryTest, EmptyDviIsAHitNotAFailure) {
    DVIRegistry registry;
    DVI empty;
    registry.store(" e", &empty);
    DVI* out = nullptr;
    ASSERT_TRUE(registry.find(" e", &out));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->getLength(), 0u);
    delete out;
}

// Keys are compared byte by byte with no trimming or folding of case, so a space at either end
// makes another key.
TEST(DVIRegistryTest, KeysAreWholeByteStrings) {
    DVIRegistry registry;
    auto a = dviOf("A");
    auto b = dviOf("B");
    registry.store(" x", a.get());
    registry.store(" x ", b.get());
    DVI* out = nullptr;
    ASSERT_TRUE(registry.find(" x ", &out));
    EXPECT_EQ(bytesOf(*out), "B");
    delete out;
    EXPECT_FALSE(registry.find(" X", &out));
    EXPECT_FALSE(registry.find("x", &out));
}

// The later null must not turn a stored success into a failure.
TEST(DVIRegistryTest, SecondStoreKeepsTheFirstEntry) {
    DVIRegistry registry;
    auto a = dviOf("A");
    registry.store(" x", a.get());
    registry.store(" x", nullptr);
    DVI* out = nullptr;
    ASSERT_TRUE(registry.find(" x", &out));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(bytesOf(*out), "A");
    delete out;
    EXPECT_EQ(registry.size(), 1u);
}

TEST(DVIRegistryTest, ClearDestroysEverything) {
    DVIRegistry registry;
    auto a = dviOf("A");
    registry.store(" a", a.get());
    registry.store(" b", nullptr);
    registry.clear();
    EXPECT_EQ(registry.size(), 0u);
    DVI* out = nullptr;
    EXPECT_FALSE(registry.find(" a", &out));
    EXPECT_FALSE(registry.find(" b", &out));
}

// The limit is strict: 10000 entries stay and 10001 are all dropped. Storing alone does not flush,
// so the count can pass the limit until flushIfFull runs.
TEST(DVIRegistryTest, FlushesOnlyPastTenThousandEntries) {
    struct Case {
        size_t entries;
        bool flushed;
        size_t after;
    };
    const Case cases[] = {{10000, false, 10000}, {10001, true, 0}, {0, false, 0}};
    auto dvi = dviOf("d");
    for (const Case& c : cases) {
        DVIRegistry registry;
        // Failures and DVIs alternate, so both kinds have to count as entries.
        for (size_t i = 0; i < c.entries; ++i) registry.store(" " + std::to_string(i), i % 2 ? dvi.get() : nullptr);
        EXPECT_EQ(registry.flushIfFull(), c.flushed) << c.entries;
        EXPECT_EQ(registry.size(), c.after) << c.entries;
    }
}

// True for a stored failure as well, as deleting null does nothing. The lookup is a real find, so
// asking makes the entry the most recent and can change what is dropped next.
bool holds(DVIRegistry& registry, const std::string& body) {
    DVI* out = nullptr;
    const bool found = registry.find(body, &out);
    delete out;
    return found;
}

TEST(DVIRegistryTest, BytesCountBodiesDvisAndEntries) {
    DVIRegistry registry;
    EXPECT_EQ(registry.byteBudget(), size_t(64) << 20);
    auto dvi = dviOf(std::string(1000, 'd'));
    registry.store(" a", dvi.get());
    registry.store(" bb", nullptr);
    // Two entries: " a" costs 2 bytes and its DVI 1000, while " bb" costs 3 and has no DVI.
    EXPECT_EQ(registry.bytes(), 2 * DVIRegistry::kEntryOverhead + 2 + 1000 + 3);
    registry.clear();
    EXPECT_EQ(registry.bytes(), 0u);
}

// 100 distinct large DVIs, as a formula shipping many pages of specials would
// make: the cache stays within its budget and keeps the most recent ones.
TEST(DVIRegistryTest, ManyLargeDvisStayWithinTheBudget) {
    constexpr size_t kBudget = size_t(1) << 20;
    DVIRegistry registry;
    registry.setByteBudget(kBudget);
    auto large = dviOf(std::string(200000, 'x'));
    for (int i = 0; i < 100; ++i) {
        registry.store(" f" + std::to_string(i), large.get());
        ASSERT_LE(registry.bytes(), kBudget) << i;
    }
    // The budget is 1048576 bytes: five DVIs of 200000 take 1000000 plus overhead, and a sixth
    // would exceed it.
    EXPECT_EQ(registry.size(), 5u);
    for (int i = 95; i < 100; ++i) EXPECT_TRUE(holds(registry, " f" + std::to_string(i))) << i;
    EXPECT_FALSE(holds(registry, " f94"));
}

TEST(DVIRegistryTest, HitMakesAnEntryTheMostRecent) {
    DVIRegistry registry;
    auto dvi = dviOf(std::string(1000, 'x'));
    // The full cost of one entry here: overhead, a body of two bytes and the DVI.
    const size_t entry = DVIRegistry::kEntryOverhead + 2 + 1000;
    // Room for four entries, so that one entry stays below the largest share.
    registry.setByteBudget(4 * entry);
    for (const char* body : {" a", " b", " c", " d"}) registry.store(body, dvi.get());
    ASSERT_TRUE(holds(registry, " a"));
    // The first four entries fill the budget exactly, so this one pushes out the oldest. That is "
    // b", since the find just above moved " a" to the front.
    registry.store(" e", dvi.get());
    EXPECT_TRUE(holds(registry, " a"));
    EXPECT_FALSE(holds(registry, " b"));
    for (const char* body : {" c", " d", " e"}) EXPECT_TRUE(holds(registry, body)) << body;
    // Lowering the budget drops the least recently used at once: after the
    // finds above, " a" is the oldest.
    registry.setByteBudget(2 * entry);
    EXPECT_EQ(registry.size(), 2u);
    EXPECT_FALSE(holds(registry, " a"));
    EXPECT_FALSE(holds(registry, " c"));
}

TEST(DVIRegistryTest, DviAboveTheLargestShareIsNotKept) {
    struct Case {
        size_t dviBytes;
        bool kept;
    };
    const size_t budget = 40000;
    // The largest DVI whose whole cost, with overhead and the two bytes of " x", still equals the
    // limit for one entry. One byte more is refused.
    const size_t share = budget / DVIRegistry::kLargestEntryShare - DVIRegistry::kEntryOverhead - 2;
    const Case cases[] = {{share, true}, {share + 1, false}, {budget, false}};
    for (const Case& c : cases) {
        DVIRegistry registry;
        registry.setByteBudget(budget);
        auto small = dviOf("s");
        // Stored first, to show whether room is made for an entry that is then refused.
        registry.store(" s", small.get());
        auto dvi = dviOf(std::string(c.dviBytes, 'x'));
        registry.store(" x", dvi.get());
        EXPECT_EQ(holds(registry, " x"), c.kept) << c.dviBytes;
        // Refusing the large one pushes nothing out.
        EXPECT_TRUE(holds(registry, " s")) << c.dviBytes;
    }
}

TEST(DVIRegistryTest, TeardownLeavesHandedOutCopiesValid) {
    DVI* kept = nullptr;
    {
        DVIRegistry registry;
        auto a = dviOf("kept");
        registry.store(" k", a.get());
        ASSERT_TRUE(registry.find(" k", &kept));
    }
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(bytesOf(*kept), "kept");
    delete kept;
}

TEST(DVIRegistryTest, InstanceIsOneObjectForAllThreads) {
    // Sized in advance, so each thread writes to its own element without a lock and nothing is
    // reallocated.
    std::vector<DVIRegistry*> seen(8);
    std::vector<std::thread> threads;
    for (auto& slot : seen) threads.emplace_back([&slot] { slot = &DVIRegistry::instance(); });
    for (auto& t : threads) t.join();
    for (DVIRegistry* r : seen) EXPECT_EQ(r, &DVIRegistry::instance());
}

// Threads store and find shared and private keys at once; every hit must hold
// the bytes that belong to its key.
TEST(DVIRegistryTest, ConcurrentStoresAndFindsStayConsistent) {
    DVIRegistry registry;
    constexpr int kThreads = 8, kRounds = 200;
    // One counter per thread, read after the joins, so no lock is needed.
    std::vector<int> wrong(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                // Odd rounds use one of ten keys common to all threads, even rounds a key of the
                // thread's own: round 7 gives " shared3".
                const std::string key = i % 2 ? " shared" + std::to_string(i / 2 % 10)
                                              : " own" + std::to_string(t) + "-" + std::to_string(i);
                auto value = dviOf("value of" + key);
                DVI* out = nullptr;
                // Another thread may store the same key between this find and the store. That does
                // no harm, since the first entry stays and its bytes follow from the key alone.
                if (!registry.find(key, &out))
                    registry.store(key, value.get());
                else if (out == nullptr || bytesOf(*out) != "value of" + key)
                    ++wrong[t];
                delete out;
                out = nullptr;
                // By now the key has been stored by this thread or another, so a miss is an error
                // too.
                if (!registry.find(key, &out) || out == nullptr || bytesOf(*out) != "value of" + key) ++wrong[t];
                delete out;
            }
        });
    }
    for (auto& t : threads) t.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
    // Eight threads with 100 private keys each, plus the ten shared ones, make 810.
    EXPECT_EQ(registry.size(), size_t(kThreads * kRounds / 2 + 10));
}

}  // namespace
}  // namespace qvlatex
