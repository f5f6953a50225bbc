#pragma once
// The converter helpers the tests start: the real one and one that misbehaves on demand
// (misbehaving_worker_main.cpp), both built into the test run's program folder.

#include <cstdlib>
#include <filesystem>
#include <string>

#include "patch/texcache/texture_conversion_queue.h"

inline std::string TestProgramFolder() {
    const char* folder = std::getenv("SWARMFIX_BIN_DIR");
    return folder ? folder : std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

// A sanitizer in a helper built for a sanitizer run turns a crash into a report and an ordinary exit; the
// queue tells a crash (an image's verdict) from an exit, so the helpers are told to crash as they do in a
// release build. Set once; the options are read by each helper as it starts.
inline void HelpersCrashByTheirSignal() {
    static const bool done = [] {
        const char* handlers = "handle_segv=0:handle_abort=0:handle_sigbus=0:handle_sigill=0:handle_sigfpe=0";
        for (const char* name : {"ASAN_OPTIONS", "TSAN_OPTIONS"}) {
            const char* given = std::getenv(name);
            const std::string options = given && *given ? std::string(given) + ":" + handlers : handlers;
            ::setenv(name, options.c_str(), 1);
        }
        return true;
    }();
    (void)done;
}

inline PL_TextureWorkerSettings RealWorkers(int workers = 0) {
    HelpersCrashByTheirSignal();
    PL_TextureWorkerSettings settings;
    settings.command = {TestProgramFolder() + "/swarmfix-texture-worker", {}};
    settings.workers = workers;
    return settings;
}

inline PL_TextureWorkerSettings MisbehavingWorkers(int workers = 0) {
    PL_TextureWorkerSettings settings = RealWorkers(workers);
    settings.command.program = TestProgramFolder() + "/texture-worker-misbehaving";
    settings.timeLimit = std::chrono::milliseconds(1500);
    return settings;
}
