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

inline PL_TextureWorkerSettings RealWorkers(int workers = 0) {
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
