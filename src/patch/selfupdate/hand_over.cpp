#include "patch/selfupdate/hand_over.h"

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
