// Arbitrary bytes as a remote configuration document, then the merge with a local document.
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/message_list.h"
#include "patch/patch_config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    const std::string_view document(reinterpret_cast<const char*>(data), size);
    PL_MessageList list;
    std::vector<PL_DeleteInfo> deletions;
    std::vector<PL_PatchItem> foreground, background;
    const PL_PatchConfig defaults;
    PL_PatchConfig local, remote;
    // The same bytes as the local document (without item lists) and as the remote one.
    PL_ParseConfig(document, &list, deletions, local);
    if (PL_ParseConfig(document, &list, deletions, remote, &foreground, &background)) {
        PL_PatchConfig effective;
        PL_MergeConfig(effective, defaults, local, remote, "/opt/game/");
        PL_ParseConfig(PL_LocalConfig_Text(remote.noticeVer), nullptr, deletions, local);
    }
    list.GetText();
    return 0;
}
