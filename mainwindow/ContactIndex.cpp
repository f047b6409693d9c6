#include "mainwindow/ContactIndex.h"

#include <QHashFunctions>

#include <cstring>

namespace
{

constexpr size_t InitialCapacity = 64;

} // namespace

ContactIndex::ContactIndex()
    : m_seed(QHashSeed::globalSeed())
{
}

ContactIndex::Key ContactIndex::keyOf(QStringView jid, Buffer &buffer) const
{
    // Addresses are nearly always plain ASCII: lower those here rather than
    // make a string for every look-up. Anything else is lowered as QString
    // lowers it, so that both ways file an address under the same key.
    bool ascii = true;
    for (const QChar c : jid) {
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        buffer.resize(jid.size());
        char16_t *out = buffer.data();
        for (const QChar c : jid) {
            const char16_t u = c.unicode();
            *out++ = u >= u'A' && u <= u'Z' ? char16_t(u + (u'a' - u'A')) : u;
        }
    } else {
        const QString lowered = jid.toString().toLower();
        buffer.resize(lowered.size());
        std::memcpy(buffer.data(), lowered.utf16(), size_t(lowered.size()) * sizeof(char16_t));
    }
    const QStringView text(buffer.data(), buffer.size());
    return { text, quint32(qHash(text, m_seed)) };
}

QStringView ContactIndex::pooled(quint32 offset) const
{
    const char16_t *at = m_pool.data() + offset;
    const qsizetype size = qsizetype(at[0]) | (qsizetype(at[1]) << 16);
    return QStringView(at + 2, size);
}

size_t ContactIndex::slotOf(const Key &key) const
{
    const size_t mask = m_slots.size() - 1;
    for (size_t i = key.hash & mask;; i = (i + 1) & mask) {
        const Slot &slot = m_slots[i];
        if (!slot.row || (slot.hash == key.hash && pooled(slot.key) == key.text))
            return i;
    }
}

ContactViewItem *ContactIndex::value(QStringView jid) const
{
    if (m_size == 0)
        return nullptr;
    Buffer buffer;
    return m_slots[slotOf(keyOf(jid, buffer))].row;
}

quint32 ContactIndex::addToPool(QStringView text)
{
    const size_t offset = m_pool.size();
    const quint32 size = quint32(text.size());
    m_pool.push_back(char16_t(size & 0xffff));
    m_pool.push_back(char16_t(size >> 16));
    m_pool.insert(m_pool.end(), reinterpret_cast<const char16_t *>(text.utf16()),
        reinterpret_cast<const char16_t *>(text.utf16()) + text.size());
    return quint32(offset);
}

void ContactIndex::insert(QStringView jid, ContactViewItem *row)
{
    if (!row) {
        take(jid);
        return;
    }
    // At most half the slots full, so that a miss ends soon.
    if (size_t(m_size + 1) * 2 > m_slots.size())
        rehash(qMax(InitialCapacity, m_slots.size() * 2));
    Buffer buffer;
    const Key key = keyOf(jid, buffer);
    Slot &slot = m_slots[slotOf(key)];
    if (!slot.row) {
        slot.hash = key.hash;
        slot.key = addToPool(key.text);
        ++m_size;
    }
    slot.row = row;
}

ContactViewItem *ContactIndex::take(QStringView jid)
{
    if (m_size == 0)
        return nullptr;
    Buffer buffer;
    size_t hole = slotOf(keyOf(jid, buffer));
    ContactViewItem *row = m_slots[hole].row;
    if (!row)
        return nullptr;
    m_poolGarbage += 2 + size_t(pooled(m_slots[hole].key).size());
    m_slots[hole] = Slot();
    --m_size;
    // Moves back every later slot of the run that its hash lets sit in the
    // hole, so that no look-up stops at the hole short of its key.
    const size_t mask = m_slots.size() - 1;
    for (size_t i = (hole + 1) & mask; m_slots[i].row; i = (i + 1) & mask) {
        const size_t home = m_slots[i].hash & mask;
        // Whether home lies cyclically in (hole, i]: then the slot stays.
        const bool stays = hole <= i ? (hole < home && home <= i) : (hole < home || home <= i);
        if (!stays) {
            m_slots[hole] = m_slots[i];
            m_slots[i] = Slot();
            hole = i;
        }
    }
    if (m_poolGarbage > 4096 && m_poolGarbage * 2 > m_pool.size())
        compactPool();
    return row;
}

void ContactIndex::clear()
{
    m_slots.clear();
    m_pool.clear();
    m_poolGarbage = 0;
    m_size = 0;
}

QStringList ContactIndex::keys() const
{
    QStringList keys;
    keys.reserve(m_size);
    for (const Slot &slot : m_slots) {
        if (slot.row)
            keys << pooled(slot.key).toString();
    }
    return keys;
}

void ContactIndex::rehash(size_t capacity)
{
    std::vector<Slot> old(capacity);
    old.swap(m_slots);
    const size_t mask = capacity - 1;
    for (const Slot &slot : old) {
        if (!slot.row)
            continue;
        size_t i = slot.hash & mask;
        while (m_slots[i].row)
            i = (i + 1) & mask;
        m_slots[i] = slot;
    }
}

void ContactIndex::compactPool()
{
    std::vector<char16_t> pool;
    pool.reserve(m_pool.size() - m_poolGarbage);
    for (Slot &slot : m_slots) {
        if (!slot.row)
            continue;
        const char16_t *at = m_pool.data() + slot.key;
        const size_t units = 2 + size_t(pooled(slot.key).size());
        slot.key = quint32(pool.size());
        pool.insert(pool.end(), at, at + units);
    }
    m_pool.swap(pool);
    m_poolGarbage = 0;
}
