// A texture converter helper with the failures a hostile image can cause in the decoder, and those that
// have nothing to do with the image, on demand. The command is the whole job, or what follows the job's
// last NUL byte (so that it can ride behind a real image, whose container stays valid):
//   CRASH        the helper dies by a bad memory access
//   ABORT        it fails an assertion
//   HANG         it never answers
//   NOMEMORY     it answers that memory ran out
//   KILLED       it is killed as the kernel kills a process when memory runs out
//   ONCE:<path>  it dies the first time (while the file at path does not exist, which it then creates)
//                and converts the image before the command after that
// Anything else is converted as the real helper does.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "patch/texcache/texture_worker.h"

namespace {

std::string commandOf(const std::vector<std::uint8_t>& job) {
    const auto last = std::find(job.rbegin(), job.rend(), std::uint8_t{0});
    return std::string(last.base(), job.end());
}

bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

int main() {
    return PL_TextureWorker_Serve(
        [](const std::vector<std::uint8_t>& jxr, int mipLevels, std::vector<std::uint8_t>& out) {
            const std::string command = commandOf(jxr);
            if (startsWith(command, "CRASH")) std::raise(SIGSEGV);
            if (startsWith(command, "ABORT")) std::abort();
            if (startsWith(command, "KILLED")) std::raise(SIGKILL);
            if (startsWith(command, "HANG")) {
                for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
            }
            if (startsWith(command, "NOMEMORY")) {
                const std::string reason = "out of memory while converting a texture";
                out.assign(reason.begin(), reason.end());
                return PL_TextureAnswerStatus::Failed;
            }
            if (startsWith(command, "ONCE:")) {
                const std::string marker = command.substr(5);
                if (!std::filesystem::exists(marker)) {
                    std::ofstream{marker};
                    std::raise(SIGSEGV);
                }
                const std::vector<std::uint8_t> image(jxr.begin(),
                                                      jxr.end() - static_cast<std::ptrdiff_t>(command.size()) - 1);
                return PL_TextureWorker_Convert(image, mipLevels, out);
            }
            return PL_TextureWorker_Convert(jxr, mipLevels, out);
        });
}
