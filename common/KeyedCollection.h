#pragma once

#include "AppError.h"

#include <QHash>
#include <QString>

#include <memory>
#include <vector>

// The one ordered, keyed collection behind every collection class: positions
// are 1-based; a member may carry a key; keys compare without regard to letter
// case unless the collection is made case-sensitive (DICOM identifiers are);
// a duplicate key is an error to the caller. Members are held by shared
// pointer, so a window may keep a member that a list has dropped.
enum class KeyCase { Insensitive, Sensitive };
// Whether an empty key adds a member without a key (the rule of most lists)
// or is a key like any other (identifiers that may be empty, such as a
// patient ID).
enum class EmptyKey { NoKey, IsKey };

namespace CollectionError {
constexpr int InvalidArgument = 5;   // "Invalid procedure call or argument"
constexpr int OutOfRange = 9;        // "Subscript out of range"
constexpr int DuplicateKey = 457;    // "This key is already associated with an element of this collection"
}

template <class T, KeyCase Case = KeyCase::Insensitive, EmptyKey Empty = EmptyKey::NoKey>
class KeyedCollection
{
public:
    using Ptr = std::shared_ptr<T>;

private:
    struct Entry {
        Ptr member;
        QString key;
        bool keyed;
    };

public:

    // Appends an existing member; an empty key adds it without a key unless
    // the collection takes the empty key as a key.
    Ptr AddNew(Ptr member, const QString &key = QString())
    {
        return insertAt(static_cast<int>(m_items.size()), std::move(member), key);
    }

    // Inserts before the member now at `position` (1-based); Count() + 1 appends.
    Ptr InsertBefore(int position, Ptr member, const QString &key = QString())
    {
        if (position < 1 || position > Count() + 1)
            throw AppError(CollectionError::OutOfRange, QStringLiteral("Subscript out of range"));
        return insertAt(position - 1, std::move(member), key);
    }

    int Count() const { return static_cast<int>(m_items.size()); }
    bool IsEmpty() const { return m_items.empty(); }

    Ptr Item(int position) const
    {
        checkPosition(position);
        return m_items[position - 1].member;
    }

    Ptr Item(const QString &key) const
    {
        return m_items[indexOfKeyOrThrow(key)].member;
    }

    // Null when no member has the key.
    Ptr Find(const QString &key) const
    {
        const auto it = m_keys.constFind(normalise(key));
        return it == m_keys.cend() ? Ptr() : m_items[indexOfMember(it.value())].member;
    }

    bool HasKey(const QString &key) const { return m_keys.contains(normalise(key)); }

    void Remove(int position)
    {
        checkPosition(position);
        eraseAt(position - 1);
    }

    void Remove(const QString &key) { eraseAt(indexOfKeyOrThrow(key)); }

    void Clear()
    {
        m_items.clear();
        m_keys.clear();
    }

    // The key a member was added with (empty for none).
    QString KeyOf(int position) const
    {
        checkPosition(position);
        return m_items[position - 1].key;
    }

    // 1-based position of a member, 0 when it is not in the collection.
    int PositionOf(const T *member) const
    {
        for (size_t i = 0; i < m_items.size(); ++i)
            if (m_items[i].member.get() == member)
                return static_cast<int>(i) + 1;
        return 0;
    }

    // Walks the list for the first member for which `pred` holds.
    template <class Pred>
    Ptr FindIf(Pred pred) const
    {
        for (const auto &e : m_items)
            if (pred(*e.member))
                return e.member;
        return Ptr();
    }

    // Member range for range-for.
    class Iterator
    {
    public:
        using Inner = typename std::vector<Entry>::const_iterator;
        explicit Iterator(Inner it) : m_it(it) {}
        const Ptr &operator*() const { return m_it->member; }
        Iterator &operator++() { ++m_it; return *this; }
        bool operator!=(const Iterator &o) const { return m_it != o.m_it; }
        bool operator==(const Iterator &o) const { return m_it == o.m_it; }
    private:
        Inner m_it;
    };
    Iterator begin() const { return Iterator(m_items.cbegin()); }
    Iterator end() const { return Iterator(m_items.cend()); }

private:
    static QString normalise(const QString &key)
    {
        return Case == KeyCase::Insensitive ? key.toCaseFolded() : key;
    }

    void checkPosition(int position) const
    {
        if (position < 1 || position > Count())
            throw AppError(CollectionError::OutOfRange, QStringLiteral("Subscript out of range"));
    }

    int indexOfKeyOrThrow(const QString &key) const
    {
        const auto it = m_keys.constFind(normalise(key));
        if (it == m_keys.cend())
            throw AppError(CollectionError::InvalidArgument, QStringLiteral("Invalid procedure call or argument"));
        return indexOfMember(it.value());
    }

    int indexOfMember(const T *member) const
    {
        for (size_t i = 0; i < m_items.size(); ++i)
            if (m_items[i].member.get() == member)
                return static_cast<int>(i);
        return -1;
    }

    Ptr insertAt(int index, Ptr member, const QString &key)
    {
        if (!member)
            throw AppError(CollectionError::InvalidArgument, QStringLiteral("Invalid procedure call or argument"));
        const bool keyed = Empty == EmptyKey::IsKey || !key.isEmpty();
        if (keyed) {
            if (m_keys.contains(normalise(key)))
                throw AppError(CollectionError::DuplicateKey,
                               QStringLiteral("This key is already associated with an element of this collection"));
            m_keys.insert(normalise(key), member.get());
        }
        m_items.insert(m_items.begin() + index, Entry{member, key, keyed});
        return member;
    }

    void eraseAt(int index)
    {
        if (m_items[index].keyed)
            m_keys.remove(normalise(m_items[index].key));
        m_items.erase(m_items.begin() + index);
    }

    std::vector<Entry> m_items;
    QHash<QString, const T *> m_keys;   // normalised key -> member
};
