#include "platform/shrink_guard.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <utility>

namespace {

// One guarded range. The owner writes it under a sequence count (odd while it writes), so the handler,
// which may interrupt any thread at any moment, takes only a range it read whole; a range being set or
// released elsewhere is never the one a faulting read belongs to.
struct Slot {
    std::atomic<bool> claimed{false};
    std::atomic<unsigned> sequence{0};
    std::atomic<std::uintptr_t> start{0};
    std::atomic<std::size_t> length{0};
    std::atomic<bool> shrank{false};
};

constexpr int kSlots = 256;
Slot g_slots[kSlots];
std::size_t g_pageSize = 0;
struct sigaction g_previous {};

// Sequentially consistent throughout: a reader that sees any field of a new write also sees the odd
// count written before it, so its second look at the count tells it the range was in flux.
void writeRange(Slot& slot, std::uintptr_t start, std::size_t length) {
    const unsigned sequence = slot.sequence.load();
    slot.sequence.store(sequence + 1);
    slot.start.store(start);
    slot.length.store(length);
    slot.sequence.store(sequence + 2);
}

Slot* guardedSlotOf(std::uintptr_t address) {
    for (Slot& slot : g_slots) {
        const unsigned before = slot.sequence.load();
        if (before % 2 != 0) continue;
        const std::uintptr_t start = slot.start.load();
        const std::size_t length = slot.length.load();
        if (slot.sequence.load() != before) continue;
        if (address >= start && address - start < length) return &slot;
    }
    return nullptr;
}

// What would have happened without us: the earlier handler, or the default action (for a fault, the
// signal raised here is delivered as the handler returns).
void passOn(int signal, siginfo_t* info, void* context) {
    if ((g_previous.sa_flags & SA_SIGINFO) != 0 && g_previous.sa_sigaction != nullptr) {
        g_previous.sa_sigaction(signal, info, context);
        return;
    }
    if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
        g_previous.sa_handler(signal);
        return;
    }
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    ::sigaction(signal, &standard, nullptr);
    ::raise(signal);
}

void onBusError(int signal, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    // si_code > 0: raised by the kernel for this thread's own access, not sent by a process.
    if (info != nullptr && info->si_code > 0) {
        const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
        if (Slot* slot = guardedSlotOf(address)) {
            void* page = reinterpret_cast<void*>(address - address % g_pageSize);
            if (::mmap(page, g_pageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
                slot->shrank.store(true, std::memory_order_relaxed);
                errno = savedErrno;
                return;
            }
        }
    }
    passOn(signal, info, context);
    errno = savedErrno;
}

bool installHandler() {
    static bool installed = false;
    static std::once_flag once;
    std::call_once(once, [] {
        g_pageSize = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        struct sigaction action {};
        action.sa_sigaction = onBusError;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        installed = ::sigaction(SIGBUS, &action, &g_previous) == 0;
    });
    return installed;
}

}  // namespace

PL_ShrinkGuard::PL_ShrinkGuard(PL_ShrinkGuard&& other) noexcept : m_slot(std::exchange(other.m_slot, -1)) {}

PL_ShrinkGuard& PL_ShrinkGuard::operator=(PL_ShrinkGuard&& other) noexcept {
    if (this != &other) {
        Release();
        m_slot = std::exchange(other.m_slot, -1);
    }
    return *this;
}

bool PL_ShrinkGuard::Guard(const void* start, std::size_t length) {
    Release();
    if (length == 0 || !installHandler()) return false;
    for (int i = 0; i < kSlots; ++i) {
        bool expected = false;
        if (g_slots[i].claimed.compare_exchange_strong(expected, true, std::memory_order_acquire)) {
            g_slots[i].shrank.store(false, std::memory_order_relaxed);
            writeRange(g_slots[i], reinterpret_cast<std::uintptr_t>(start), length);
            m_slot = i;
            return true;
        }
    }
    return false;
}

void PL_ShrinkGuard::Release() {
    if (m_slot < 0) return;
    writeRange(g_slots[m_slot], 0, 0);
    g_slots[m_slot].claimed.store(false, std::memory_order_release);
    m_slot = -1;
}

bool PL_ShrinkGuard::Shrank() const { return m_slot >= 0 && g_slots[m_slot].shrank.load(std::memory_order_relaxed); }
