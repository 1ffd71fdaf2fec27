// What a connection keeps between calls: an entry held by a call stays put
// (nothing drops it to make room, a schema change drops it only once it is
// given back, another entry under its key does not replace it) and is
// counted again at its size when given back.
#include "server/ConnectionCache.h"

#include <gtest/gtest.h>

namespace {

using Cache = KeptCache<QString>;

Cache::Size bySize() { return [](const QString&, const QString& v) { return std::int64_t(v.size()); }; }

// Room for two entries of 100 characters (with each entry's overhead).
constexpr std::int64_t TwoEntries = 2 * (100 + 160) + 50;

TEST(KeptCache, AHeldEntryStaysUntilGivenBack)
{
    KeptBytes bytes(TwoEntries);
    Cache cache(bytes, bySize());
    cache.put(QStringLiteral("a"), QString(100, u'a'));
    cache.put(QStringLiteral("b"), QString(100, u'b'));
    std::optional<Cache::Held> a = cache.hold(QStringLiteral("a"));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->value(), QString(100, u'a'));
    // Held once at a time; not handed over while held.
    EXPECT_FALSE(cache.hold(QStringLiteral("a")));
    EXPECT_FALSE(cache.take(QStringLiteral("a")));

    // Room made for a third entry: the held one is passed by, though it
    // was used longest ago.
    ASSERT_NE(cache.find(QStringLiteral("b")), nullptr);
    cache.put(QStringLiteral("c"), QString(100, u'c'));
    EXPECT_EQ(cache.find(QStringLiteral("b")), nullptr);
    ASSERT_NE(cache.find(QStringLiteral("c")), nullptr);
    EXPECT_EQ(a->value(), QString(100, u'a'));

    // Another entry under the held key is not kept in its place.
    cache.put(QStringLiteral("a"), QStringLiteral("other"));
    EXPECT_EQ(a->value(), QString(100, u'a'));

    // Grown while held: counted at its new size, room made from the others.
    a->value() = QString(150, u'a');
    cache.release(*a);
    EXPECT_EQ(bytes.used(), 150 + 160 + 100 + 160);
    a = cache.hold(QStringLiteral("a"));
    ASSERT_TRUE(a);
    // Too large to keep once given back: it goes.
    a->value() = QString(int(TwoEntries), u'a');
    cache.release(*a);
    EXPECT_EQ(cache.find(QStringLiteral("a")), nullptr);
    EXPECT_EQ(bytes.used(), 100 + 160);
}

TEST(KeptCache, AnEntryHeldWhenAllIsDroppedGoesWhenGivenBack)
{
    KeptBytes bytes(TwoEntries);
    Cache cache(bytes, bySize());
    cache.put(QStringLiteral("a"), QString(100, u'a'));
    cache.put(QStringLiteral("b"), QString(100, u'b'));
    const std::optional<Cache::Held> a = cache.hold(QStringLiteral("a"));
    ASSERT_TRUE(a);
    cache.clear();
    EXPECT_EQ(cache.find(QStringLiteral("b")), nullptr);
    // Still usable by its holder (and counted), no longer found.
    EXPECT_EQ(a->value(), QString(100, u'a'));
    EXPECT_EQ(bytes.used(), 100 + 160);
    EXPECT_EQ(cache.find(QStringLiteral("a")), nullptr);
    cache.release(*a);
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_EQ(bytes.used(), 0);
    // The key can be kept again.
    cache.put(QStringLiteral("a"), QStringLiteral("new"));
    ASSERT_NE(cache.find(QStringLiteral("a")), nullptr);
    EXPECT_EQ(*cache.find(QStringLiteral("a")), QStringLiteral("new"));
}

} // namespace
