#include "pack/free_slot_list.h"

#include <algorithm>

void CFreeSlotList::Push(std::uint32_t id, std::uint32_t capacity) {
    if (m_ids.size() == m_leaves) {
        // Full: drop the removed slots and leave room for as many again.
        Rebuild(std::max<std::size_t>(16, 2 * (m_live + 1)));
    }
    m_ids.push_back(id);
    m_keys.push_back(static_cast<std::uint64_t>(capacity) + 1);
    ++m_live;
    Update(m_ids.size() - 1);
}

void CFreeSlotList::Rebuild(std::size_t wanted) {
    // A whole binary tree, so that the leaves lie left to right in age order.
    std::size_t leaves = 1;
    while (leaves < wanted) {
        leaves *= 2;
    }
    std::vector<std::uint32_t> ids;
    std::vector<std::uint64_t> keys;
    ids.reserve(leaves);
    keys.reserve(leaves);
    for (std::size_t i = 0; i < m_ids.size(); ++i) {
        if (m_keys[i] != 0) {
            ids.push_back(m_ids[i]);
            keys.push_back(m_keys[i]);
        }
    }
    m_ids = std::move(ids);
    m_keys = std::move(keys);
    m_leaves = leaves;
    m_tree.assign(2 * leaves, 0);
    for (std::size_t i = 0; i < m_keys.size(); ++i) {
        m_tree[leaves + i] = m_keys[i];
    }
    for (std::size_t node = leaves - 1; node > 0; --node) {
        m_tree[node] = std::max(m_tree[2 * node], m_tree[2 * node + 1]);
    }
}

void CFreeSlotList::Update(std::size_t position) {
    std::size_t node = m_leaves + position;
    m_tree[node] = m_keys[position];
    for (node /= 2; node > 0; node /= 2) {
        m_tree[node] = std::max(m_tree[2 * node], m_tree[2 * node + 1]);
    }
}

std::size_t CFreeSlotList::FirstAtLeast(std::uint64_t key, std::size_t from) const {
    // From the leaf at `from`, up while on a right edge, over to the next subtree on the right whose
    // maximum reaches the key, and down to its leftmost leaf that does.
    if (from >= m_ids.size()) {
        return npos;
    }
    std::size_t node = m_leaves + from;
    if (m_tree[node] >= key) {
        return from;
    }
    for (;;) {
        while (node % 2 == 1) {
            node /= 2;
            if (node <= 1) {
                return npos;
            }
        }
        ++node;
        if (m_tree[node] >= key) {
            break;
        }
    }
    while (node < m_leaves) {
        node = m_tree[2 * node] >= key ? 2 * node : 2 * node + 1;
    }
    const std::size_t position = node - m_leaves;
    return position < m_ids.size() ? position : npos;
}

std::size_t CFreeSlotList::FindOldest(std::uint32_t least, std::uint32_t most) const {
    const std::uint64_t key = static_cast<std::uint64_t>(least) + 1;
    for (std::size_t position = FirstAtLeast(key, 0); position != npos; position = FirstAtLeast(key, position + 1)) {
        // Past `most` only near the 4 GiB end of a data file; the search then goes on to younger slots.
        if (m_keys[position] - 1 <= most) {
            return position;
        }
    }
    return npos;
}

void CFreeSlotList::Remove(std::size_t position) {
    m_keys[position] = 0;
    --m_live;
    Update(position);
}

void CFreeSlotList::Clear() {
    m_ids.clear();
    m_keys.clear();
    m_tree.clear();
    m_leaves = 0;
    m_live = 0;
}
