#include "mainwindow/ContactIndex.h"

#include <QByteArrayView>
#include <QHashFunctions>

#include <cstring>

namespace
{

constexpr size_t InitialCapacity = 64;
// Header bytes of the pool; any smaller one is a short one-byte text's length.
constexpr unsigned char LongText = 0xfe;
constexpr unsigned char WideText = 0xff;

} // namespace

ContactIndex::ContactIndex()
    : ContactIndex(QHashSeed::globalSeed())
{
}

ContactIndex::ContactIndex(size_t seed)
    : m_seed(seed)
{
}

bool ContactIndex::Text::operator==(const Text &other) const
{
    return size == other.size && wide == other.wide && std::memcmp(bytes, other.bytes, size) == 0;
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
    bool wide = false;
    if (ascii) {
        buffer.resize(jid.size());
        char *out = buffer.data();
        for (const QChar c : jid) {
            const char16_t u = c.unicode();
            *out++ = char(u >= u'A' && u <= u'Z' ? u + (u'a' - u'A') : u);
        }
    } else {
        const QString lowered = jid.toString().toLower();
        for (const QChar c : lowered) {
            if (c.unicode() > 0xff) {
                wide = true;
                break;
            }
        }
        if (wide) {
            buffer.resize(lowered.size() * qsizetype(sizeof(char16_t)));
            std::memcpy(buffer.data(), lowered.utf16(), size_t(buffer.size()));
        } else {
            buffer.resize(lowered.size());
            char *out = buffer.data();
            for (const QChar c : lowered)
                *out++ = char(c.unicode());
        }
    }
    const Text text { buffer.data(), size_t(buffer.size()), wide };
    return { text, quint32(qHash(QByteArrayView(text.bytes, qsizetype(text.size)), m_seed)) };
}

ContactIndex::Text ContactIndex::pooled(quint32 offset) const
{
    const char *at = m_pool.data() + offset;
    const auto header = static_cast<unsigned char>(*at);
    if (header < LongText)
        return { at + 1, header, false };
    quint32 size;
    std::memcpy(&size, at + 1, sizeof size);
    return { at + 1 + sizeof size, size, header == WideText };
}

size_t ContactIndex::pooledSize(quint32 offset) const
{
    const Text text = pooled(offset);
    return size_t(text.bytes - (m_pool.data() + offset)) + text.size;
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

quint32 ContactIndex::addToPool(const Text &text)
{
    const size_t offset = m_pool.size();
    if (!text.wide && text.size < LongText) {
        m_pool.push_back(char(text.size));
    } else {
        m_pool.push_back(char(text.wide ? WideText : LongText));
        const quint32 size = quint32(text.size);
        const char *bytes = reinterpret_cast<const char *>(&size);
        m_pool.insert(m_pool.end(), bytes, bytes + sizeof size);
    }
    m_pool.insert(m_pool.end(), text.bytes, text.bytes + text.size);
    return quint32(offset);
}

void ContactIndex::insert(QStringView jid, ContactViewItem *row)
{
    if (!row) {
        take(jid);
        return;
    }
    // At most four fifths of the slots full: a look-up that hits reads about
    // three slots, most often all in one cache line, and a miss ends soon
    // enough; fuller, the runs grow long fast.
    if (size_t(m_size + 1) * 5 > m_slots.size() * 4)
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
    m_poolGarbage += pooledSize(m_slots[hole].key);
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
        if (!slot.row)
            continue;
        const Text text = pooled(slot.key);
        if (!text.wide) {
            keys << QString::fromLatin1(text.bytes, qsizetype(text.size));
            continue;
        }
        QString key(qsizetype(text.size / sizeof(char16_t)), Qt::Uninitialized);
        std::memcpy(key.data(), text.bytes, text.size);
        keys << key;
    }
    return keys;
}

size_t ContactIndex::memoryUse() const
{
    return m_slots.capacity() * sizeof(Slot) + m_pool.capacity();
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
    std::vector<char> pool;
    pool.reserve(m_pool.size() - m_poolGarbage);
    for (Slot &slot : m_slots) {
        if (!slot.row)
            continue;
        const char *at = m_pool.data() + slot.key;
        const size_t bytes = pooledSize(slot.key);
        slot.key = quint32(pool.size());
        pool.insert(pool.end(), at, at + bytes);
    }
    m_pool.swap(pool);
    m_poolGarbage = 0;
}
