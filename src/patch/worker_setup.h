#pragma once
// What the patch worker needs from the program that starts it, filled by the start-up code: where the
// two configuration documents are, how the process was launched, and the two process-wide objects it
// works with. The worker copies the values and keeps the references; both objects outlive it.

#include <chrono>
#include <cstdint>
#include <string>

class PL_RateQueue;
class PL_WorkerRegistry;

struct PL_WorkerSetup {
    PL_WorkerSetup(PL_WorkerRegistry& workerRegistry, PL_RateQueue& bandwidth)
        : workers(workerRegistry), bandwidthQueue(bandwidth) {}

    // The worker registers here while it runs, so a shutdown can ask it to stop and wait for it.
    PL_WorkerRegistry& workers;
    // Bandwidth limits from the front end; the worker's torrent loop is the one consumer.
    PL_RateQueue& bandwidthQueue;

    std::string localConfigPath;    // on disk first, then in the embedded archive
    std::string remoteConfigPath;   // a URL
    std::string urlPrefix;          // forwarded to the patcher a self-update starts
    std::string urlSettingsPath;    // the URL settings file this process read
    bool spawned = false;           // this process replaced an older patcher that left its download
    std::uint32_t launchFlags = 0;  // PL_FLAG_* (base/launch_flags.h)
    // The player asked for the game files to be checked: every listed file is compared by its content,
    // whatever its size and time say, and no earlier download's record is believed.
    bool verifyFiles = false;
    // How long the worker waits for the player's answer to the notice before it counts as refused.
    std::chrono::milliseconds noticeWait{3600000};
};
