#pragma once
// Bandwidth limits from the tray menu (the one producer) to the torrent loop (the one consumer).
// Lock-free, and nodes are recycled, so steady use allocates nothing. The consumer's end and the
// producer's end lie on different cache lines.

#include <atomic>
#include <cstdint>

class PL_RateQueue {
public:
    PL_RateQueue();
    ~PL_RateQueue();
    PL_RateQueue(const PL_RateQueue&) = delete;
    PL_RateQueue& operator=(const PL_RateQueue&) = delete;

    // Producer thread only.
    void Push(std::uint32_t value);
    // Consumer thread only; false when empty.
    bool Pop(std::uint32_t& value);

    // For tests: nodes allocated so far.
    std::uint64_t AllocatedNodes() const { return m_allocated; }
    static constexpr size_t kEndSeparation = 64;

private:
    struct Node {
        std::atomic<Node*> next{nullptr};
        std::uint32_t value = 0;
    };
    Node* TakeNode();

    alignas(64) std::atomic<Node*> m_divider;  // consumer: last node consumed
    alignas(64) Node* m_last;                  // producer: last node appended
    Node* m_first;                             // producer: oldest node still allocated
    Node* m_dividerSnapshot;                   // producer: its last copy of m_divider
    std::uint64_t m_allocated = 0;

    friend struct PL_RateQueueLayout;
};

// Offsets of the two ends, for the layout test.
struct PL_RateQueueLayout {
    static size_t ConsumerOffset();
    static size_t ProducerOffset();
};
