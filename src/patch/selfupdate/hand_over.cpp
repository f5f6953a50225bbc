#include "patch/selfupdate/hand_over.h"

#include "platform/instance.h"
#include "platform/process.h"

std::vector<std::string> PL_HandOver_Arguments(std::vector<std::string> first, const PL_HandOver& handOver) {
    if (!handOver.urlPrefix.empty()) {
        first.insert(first.end(), {"-p", handOver.urlPrefix});
    }
    if (handOver.console) {
        first.push_back("--console");
    }
    if (handOver.verify) {
        first.push_back("--verify");
    }
    return first;
}

int PL_HandOver_Start(const std::string& path, const std::vector<std::string>& arguments) {
    const bool held = PL_Instance_IsHeld();
    PL_Instance_Release();
    const int error = PL_Process_StartWithArguments(path, arguments);
    // Nothing took over: this patcher goes on, and holds the instance again.
    if (error != 0 && held) PL_Instance_Acquire();
    return error;
}
