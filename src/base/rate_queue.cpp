#include "base/rate_queue.h"

#include <cstddef>

PL_RateQueue::PL_RateQueue() {
    Node* node = new Node;
    m_allocated = 1;
    m_divider.store(node, std::memory_order_relaxed);
    m_last = m_first = m_dividerSnapshot = node;
}

PL_RateQueue::~PL_RateQueue() {
    for (Node* node = m_first; node;) {
        Node* next = node->next.load(std::memory_order_relaxed);
        delete node;
        node = next;
    }
}

PL_RateQueue::Node* PL_RateQueue::TakeNode() {
    // Nodes from m_first up to the consumer's divider have been consumed and can be reused.
    if (m_first == m_dividerSnapshot) {
        m_dividerSnapshot = m_divider.load(std::memory_order_acquire);
    }
    if (m_first != m_dividerSnapshot) {
        Node* node = m_first;
        m_first = node->next.load(std::memory_order_relaxed);
        return node;
    }
    ++m_allocated;
    return new Node;
}

void PL_RateQueue::Push(std::uint32_t value) {
    Node* node = TakeNode();
    node->next.store(nullptr, std::memory_order_relaxed);
    node->value = value;
    m_last->next.store(node, std::memory_order_release);
    m_last = node;
}

bool PL_RateQueue::Pop(std::uint32_t& value) {
    Node* divider = m_divider.load(std::memory_order_relaxed);
    Node* next = divider->next.load(std::memory_order_acquire);
    if (!next) {
        return false;
    }
    value = next->value;
    m_divider.store(next, std::memory_order_release);
    return true;
}

size_t PL_RateQueueLayout::ConsumerOffset() { return offsetof(PL_RateQueue, m_divider); }
size_t PL_RateQueueLayout::ProducerOffset() { return offsetof(PL_RateQueue, m_last); }
