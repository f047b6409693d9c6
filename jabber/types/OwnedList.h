#pragma once

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

// A list that owns its items and copies them deeply: two lists never share
// an item, so a copy handed to another part of the client stays valid when
// the original is cleared. Pointers to items stay valid until the item is
// removed or the list is cleared.
template <typename T> class OwnedList
{
public:
    using Storage = std::vector<std::unique_ptr<T>>;

    OwnedList() = default;
    OwnedList(const OwnedList &other) { copyFrom(other); }
    OwnedList(OwnedList &&) noexcept = default;
    OwnedList &operator=(const OwnedList &other)
    {
        if (this != &other) {
            clear();
            copyFrom(other);
        }
        return *this;
    }
    OwnedList &operator=(OwnedList &&) noexcept = default;
    ~OwnedList() = default;

    // Takes ownership; returns the item for convenience.
    T *append(std::unique_ptr<T> item)
    {
        T *raw = item.get();
        if (raw)
            m_items.push_back(std::move(item));
        return raw;
    }

    // Deletes the item; false when it is not in this list.
    bool remove(const T *item)
    {
        auto it = std::find_if(
            m_items.begin(), m_items.end(), [item](const std::unique_ptr<T> &p) { return p.get() == item; });
        if (it == m_items.end())
            return false;
        m_items.erase(it);
        return true;
    }

    void clear() { m_items.clear(); }
    // Hands every item over to the caller and leaves the list empty.
    Storage takeAll() { return std::exchange(m_items, Storage()); }
    int count() const { return static_cast<int>(m_items.size()); }
    bool isEmpty() const { return m_items.empty(); }
    T *at(int i) const { return m_items.at(static_cast<size_t>(i)).get(); }
    T *first() const { return m_items.empty() ? nullptr : m_items.front().get(); }

    typename Storage::const_iterator begin() const { return m_items.begin(); }
    typename Storage::const_iterator end() const { return m_items.end(); }

private:
    void copyFrom(const OwnedList &other)
    {
        m_items.reserve(other.m_items.size());
        for (const auto &item : other.m_items)
            m_items.push_back(std::make_unique<T>(*item));
    }

    Storage m_items;
};
