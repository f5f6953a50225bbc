// A texture converter helper with the failures a hostile image can cause in the decoder, on demand:
// an image whose bytes start with "CRASH" kills the helper by a bad memory access, "HANG" never
// answers, "ABORT" fails an assertion. Anything else is converted as the real helper does.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

#include "patch/texcache/texture_worker.h"

namespace {

bool startsWith(const std::vector<std::uint8_t>& bytes, const std::string& prefix) {
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

}  // namespace

int main() {
    return PL_TextureWorker_Serve([](const std::vector<std::uint8_t>& jxr, int mipLevels, std::vector<std::uint8_t>& out) {
        if (startsWith(jxr, "CRASH")) std::raise(SIGSEGV);
        if (startsWith(jxr, "ABORT")) std::abort();
        if (startsWith(jxr, "HANG")) {
            for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
        }
        return PL_TextureWorker_Convert(jxr, mipLevels, out);
    });
}
