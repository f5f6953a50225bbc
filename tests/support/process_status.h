#pragma once
// Memory and CPU figures of a running process as the kernel reports them, for tests and benchmarks.

#include <sys/resource.h>
#include <sys/types.h>

#include <cstdlib>
#include <fstream>
#include <string>

// User and system time of this process so far, its threads included, in seconds.
inline double PL_Test_CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The "<field>: <n> kB" value of /proc/<pid>/status in KiB ("VmHWM", "RssAnon"), for this process
// when pid is 0; -1 when the process or the field is not there.
inline long PL_Test_StatusKiB(const std::string& field, pid_t pid = 0) {
    std::ifstream status(pid == 0 ? std::string("/proc/self/status") : "/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
    }
    return -1;
}
