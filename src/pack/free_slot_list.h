#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The free slots of one size class of a pack, oldest first. A new entry takes the oldest slot whose
// capacity fits; a tree of the largest capacity under each range of slots finds it without walking the
// slots that are too small, so a pack with many freed slots is not written in quadratic time.
class CFreeSlotList {
public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    void Push(std::uint32_t id, std::uint32_t capacity);
    // The position of the oldest slot whose capacity lies in [least, most], or npos.
    std::size_t FindOldest(std::uint32_t least, std::uint32_t most) const;
    std::uint32_t IdAt(std::size_t position) const { return m_ids[position]; }
    void Remove(std::size_t position);
    void Clear();
    std::size_t Size() const { return m_live; }

private:
    void Rebuild(std::size_t wanted);
    void Update(std::size_t position);
    std::size_t FirstAtLeast(std::uint64_t key, std::size_t from) const;

    std::vector<std::uint32_t> m_ids;
    // Capacity + 1 per slot in age order; 0 marks a removed slot.
    std::vector<std::uint64_t> m_keys;
    // Heap-ordered maxima of m_keys over m_leaves leaves.
    std::vector<std::uint64_t> m_tree;
    std::size_t m_leaves = 0;
    std::size_t m_live = 0;
};
