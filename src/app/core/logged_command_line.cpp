#include "app/core/logged_command_line.h"

#include <vector>

#include "app/core/arg_line.h"

namespace {

std::string masked(std::string text, std::string_view secret) {
    for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + kPL_MaskedSecret.size())) {
        text.replace(at, secret.size(), kPL_MaskedSecret);
    }
    return text;
}

}  // namespace

std::string PL_CommandLine_ForLog(int argc, const char* const* argv, std::string_view secret) {
    if (secret.empty()) {
        return PL_ArgLine::Build(argc, argv).joined;
    }
    std::vector<std::string> texts;
    std::vector<const char*> pointers;
    texts.reserve(static_cast<size_t>(argc));
    for (int i = 0; i < argc; ++i) {
        if (argv[i]) texts.push_back(masked(argv[i], secret));
    }
    for (const std::string& text : texts) pointers.push_back(text.c_str());
    return PL_ArgLine::Build(static_cast<int>(pointers.size()), pointers.data()).joined;
}
