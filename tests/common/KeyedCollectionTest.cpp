/*
 * Tests KeyedCollection, an ordered list of shared_ptr members with optional string keys,
 * addressed by one-based position or by key. Keys ignore case by default and are compared exactly
 * with KeyCase::Sensitive; an empty key means no key unless EmptyKey::IsKey is given. Failures
 * throw AppError with a CollectionError number and leave the collection unchanged, and removal
 * only drops the collection's own reference to a member.
 */
#include "KeyedCollection.h"

#include <gtest/gtest.h>

namespace {

struct Member {
    QString name;
};

using Members = KeyedCollection<Member>;
using CaseSensitiveMembers = KeyedCollection<Member, KeyCase::Sensitive>;

// Members are held by shared_ptr, so a caller can keep one after the collection lets it go.
std::shared_ptr<Member> make(const char *name)
{
    return std::make_shared<Member>(Member{QString::fromUtf8(name)});
}

// Walks the collection with range-for, which gives members in position order.
QStringList names(const Members &c)
{
    QStringList out;
    for (const auto &m : c)
        out << m->name;
    return out;
}

TEST(KeyedCollection, PositionsAreOneBasedAndKeysIgnoreCase)
{
    Members c;
    c.AddNew(make("a"), "KeyA");
    // A member added without a key can be reached only by position.
    c.AddNew(make("b"));
    c.AddNew(make("c"), "KeyC");
    EXPECT_EQ(c.Count(), 3);
    EXPECT_EQ(c.Item(1)->name, "a");
    EXPECT_EQ(c.Item(3)->name, "c");
    EXPECT_EQ(c.Item("keya")->name, "a");
    EXPECT_EQ(c.Item("KEYC")->name, "c");
    EXPECT_TRUE(c.HasKey("kEyA"));
    // Find reports a missing key with nullptr, while Item throws for it.
    EXPECT_EQ(c.Find("missing"), nullptr);
    EXPECT_EQ(names(c), (QStringList{"a", "b", "c"}));
}

TEST(KeyedCollection, ErrorsCarryTheCollectionNumbers)
{
    Members c;
    c.AddNew(make("a"), "Key");
    // Yields the number of the thrown AppError, or 0 when the call throws nothing.
    const auto number = [](auto &&call) {
        try {
            call();
        } catch (const AppError &e) {
            return e.number();
        }
        return 0;
    };
    EXPECT_EQ(number([&] { c.AddNew(make("b"), "KEY"); }), CollectionError::DuplicateKey);
    EXPECT_EQ(number([&] { c.Item(0); }), CollectionError::OutOfRange);
    // Valid positions are 1 to Count, so both 0 and 2 are out of range here.
    EXPECT_EQ(number([&] { c.Item(2); }), CollectionError::OutOfRange);
    EXPECT_EQ(number([&] { c.Item("nope"); }), CollectionError::InvalidArgument);
    EXPECT_EQ(number([&] { c.Remove("nope"); }), CollectionError::InvalidArgument);
    EXPECT_EQ(c.Count(), 1);   // a refused add leaves the collection as it was
}

TEST(KeyedCollection, RemoveAndInsertKeepKeysConsistent)
{
    Members c;
    c.AddNew(make("a"), "A");
    c.AddNew(make("b"), "B");
    c.AddNew(make("c"), "C");
    // Trace: a,b,c; removing position 2 gives a,c and frees key B; adding b2 gives a,c,b2;
    // inserting before 1 gives first,a,c,b2; removing "a" gives first,c,b2.
    c.Remove(2);
    EXPECT_FALSE(c.HasKey("B"));
    c.AddNew(make("b2"), "b");   // the key is free again
    c.InsertBefore(1, make("first"), "F");
    c.Remove("a");
    EXPECT_EQ(names(c), (QStringList{"first", "c", "b2"}));
    EXPECT_EQ(c.Item("C")->name, "c");
    EXPECT_EQ(c.PositionOf(c.Item("B").get()), 3);
    // KeyOf returns the key as it was stored, "b", not as it was looked up.
    EXPECT_EQ(c.KeyOf(3), "b");
    // With three members, position 5 is refused.
    EXPECT_THROW(c.InsertBefore(5, make("x")), AppError);
}

TEST(KeyedCollection, MemberOutlivesRemoval)
{
    Members c;
    auto kept = c.AddNew(make("kept"), "K");
    // Clear drops only the collection's references; kept still holds its member.
    c.Clear();
    EXPECT_EQ(c.Count(), 0);
    EXPECT_EQ(kept->name, "kept");
}

TEST(KeyedCollection, CaseSensitiveKeysForDicomIdentifiers)
{
    CaseSensitiveMembers c;
    c.AddNew(make("upper"), "ID1A");
    // Under KeyCase::Sensitive the two spellings are different keys, and a third spelling matches
    // neither.
    EXPECT_NO_THROW(c.AddNew(make("lower"), "id1a"));
    EXPECT_EQ(c.Item("ID1A")->name, "upper");
    EXPECT_EQ(c.Item("id1a")->name, "lower");
    EXPECT_FALSE(c.HasKey("Id1a"));
}

TEST(KeyedCollection, AnEmptyKeyIsNoKeyUnlessTheCollectionTakesItAsOne)
{
    Members plain;
    // Both adds succeed: an empty key is not checked for duplicates and cannot be looked up.
    plain.AddNew(make("1"), QString());
    plain.AddNew(make("2"), QString());
    EXPECT_EQ(plain.Count(), 2) << "two members without a key";
    EXPECT_FALSE(plain.HasKey(QString()));
    EXPECT_THROW(plain.Item(QString()), AppError);

    // With EmptyKey::IsKey the empty key behaves like any other: unique, found, removable, then
    // free again.
    KeyedCollection<Member, KeyCase::Sensitive, EmptyKey::IsKey> keyed;
    keyed.AddNew(make("1"), QString());
    keyed.AddNew(make("2"), QStringLiteral("B"));
    EXPECT_TRUE(keyed.HasKey(QString()));
    EXPECT_EQ(keyed.Item(QString())->name, QStringLiteral("1"));
    EXPECT_THROW(keyed.AddNew(make("3"), QString()), AppError) << "the empty key is taken";
    keyed.Remove(QString());
    EXPECT_FALSE(keyed.HasKey(QString()));
    EXPECT_EQ(keyed.Count(), 1);
    keyed.AddNew(make("4"), QString());
    EXPECT_EQ(keyed.Item(QString())->name, QStringLiteral("4"));
}

TEST(KeyedCollection, FindIfWalksInOrder)
{
    Members c;
    c.AddNew(make("x1"));
    c.AddNew(make("y"));
    c.AddNew(make("x2"));
    // FindIf returns the first match in position order, so x1 wins over x2; it returns nullptr
    // when nothing matches.
    const auto found = c.FindIf([](const Member &m) { return m.name.startsWith('x'); });
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name, "x1");
    EXPECT_EQ(c.FindIf([](const Member &m) { return m.name == "z"; }), nullptr);
}

} // namespace
