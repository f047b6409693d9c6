#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVarLengthArray>

#include <vector>

class ContactViewItem;

// The contact rows of one list by address, whatever the letters' case.
//
// Every presence looks its row up here, so in a large list this table sits
// on the path of every presence. A look-up reads one slot of a flat array
// (the address's hash and the row), then compares the address with the
// lower-cased copy kept in one contiguous pool beside it: the row and that
// copy are read at once, and both arrays stay packed whatever the list's
// size, where a table of string keys reaches for each key's own memory
// somewhere in the heap before it reaches the row, and for the neighbours'
// keys on every collision. The pool keeps an address one byte a letter
// where every letter fits in one, as in nearly every address, and the table
// fills to four fifths before it grows: the index costs a large list about
// as much memory as the hash of shared string keys it replaced.
//
// Addresses are peers' input: the hash is Qt's seeded one, so that no sender
// can choose addresses that all land on one slot.
class ContactIndex
{
    // Empty while row is null. key: where the address sits in the pool.
    struct Slot {
        quint32 hash = 0;
        quint32 key = 0;
        ContactViewItem *row = nullptr;
    };

public:
    ContactIndex();
    // Slots in an order fixed by the seed, the same in every run.
    explicit ContactIndex(size_t seed);

    // The row filed under the address, or null.
    ContactViewItem *value(QStringView jid) const;
    // Files the row under the address, in place of any row filed there; a
    // null row takes the address out.
    void insert(QStringView jid, ContactViewItem *row);
    // Takes the address out; returns the row that was filed there, or null.
    ContactViewItem *take(QStringView jid);
    void clear();
    qsizetype size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    // The lower-cased addresses, in no particular order.
    QStringList keys() const;
    // The bytes the index holds, its table and pool together.
    size_t memoryUse() const;

    // Visits the rows in no particular order.
    class const_iterator
    {
    public:
        ContactViewItem *operator*() const { return m_slot->row; }
        const_iterator &operator++()
        {
            ++m_slot;
            skipEmpty();
            return *this;
        }
        bool operator!=(const const_iterator &other) const { return m_slot != other.m_slot; }

    private:
        friend class ContactIndex;
        const_iterator(const Slot *slot, const Slot *end)
            : m_slot(slot)
            , m_end(end)
        {
            skipEmpty();
        }
        void skipEmpty()
        {
            while (m_slot != m_end && !m_slot->row)
                ++m_slot;
        }
        const Slot *m_slot;
        const Slot *m_end;
    };
    const_iterator begin() const { return { m_slots.data(), m_slots.data() + m_slots.size() }; }
    const_iterator end() const
    {
        return { m_slots.data() + m_slots.size(), m_slots.data() + m_slots.size() };
    }

private:
    // An address lower-cased, as the pool keeps it: bytes, one a letter
    // where every letter of the address fits in one (Latin-1), else its
    // UTF-16 units. The bytes lie in the caller's buffer or in the pool.
    using Buffer = QVarLengthArray<char, 256>;
    struct Text {
        const char *bytes;
        size_t size;
        bool wide;
        bool operator==(const Text &other) const;
    };
    struct Key {
        Text text;
        quint32 hash;
    };
    Key keyOf(QStringView jid, Buffer &buffer) const;
    // The slot holding the key, or the empty slot where it would go.
    size_t slotOf(const Key &key) const;
    Text pooled(quint32 offset) const;
    // The pool bytes of the address at the offset, its header included.
    size_t pooledSize(quint32 offset) const;
    quint32 addToPool(const Text &text);
    void rehash(size_t capacity);
    void compactPool();

    std::vector<Slot> m_slots;
    // Each address: a header byte, the length of a one-byte text shorter
    // than LongText, or LongText or WideText followed by the text's length
    // in bytes (four, in the machine's order); then the text.
    std::vector<char> m_pool;
    // Pool units whose address was taken out.
    size_t m_poolGarbage = 0;
    qsizetype m_size = 0;
    size_t m_seed;
};
