#include "app/core/app_context.h"

#include <cstdlib>

#include "base/log.h"
#include "platform/instance.h"

namespace {
PL_AppContext* g_context = nullptr;
}

PL_AppContext::PL_AppContext() { g_context = this; }

PL_AppContext::~PL_AppContext() {
    PL_Instance_Release();
    if (g_context == this) g_context = nullptr;
}

PL_AppContext* PL_AppContext::Instance() { return g_context; }

void PL_AppContext::ShutdownWorkers(int exitCode, std::chrono::milliseconds timeout) {
    if (m_workers.StopAll(timeout)) {
        return;
    }
    PL_Log_Print(1024, 1, __FILE__, __LINE__, "PL_AppContext::ShutdownWorkers",
                 "A worker did not stop within %d ms; ending the process", static_cast<int>(timeout.count()));
    PL_Log_Close();
    std::_Exit(exitCode);
}
