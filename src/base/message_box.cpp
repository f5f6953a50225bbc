/*
 * Hands a message box to the installed hook, or prints it to stderr when there is none; one lock
 * guards the hook shared by all threads.
 */
#include "base/message_box.h"

#include <cstdio>
#include <mutex>

namespace {
std::mutex g_hookLock;
PL_MessageBoxHook& hook() {
    static PL_MessageBoxHook h;
    return h;
}
}  // namespace

void PL_MessageBox_SetHook(PL_MessageBoxHook newHook) {
    std::lock_guard<std::mutex> guard(g_hookLock);
    hook() = std::move(newHook);
}

void PL_MessageBox_Show(const std::string& message, const std::string& caption, PL_MessageBoxStyle style) {
    PL_MessageBoxHook current;
    {
        std::lock_guard<std::mutex> guard(g_hookLock);
        // Copied so the call runs without the lock; a hook that shows another box would otherwise
        // deadlock.
        current = hook();
    }
    if (current) {
        current(message, caption, style);
        return;
    }
    std::string text = caption + ": " + message;
    if (text.empty() || text.back() != '\n') text += '\n';
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}
