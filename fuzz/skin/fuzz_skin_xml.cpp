// Arbitrary bytes as the skin file, and the same bytes as the override file beside it.
#include <cstdint>
#include <string_view>

#include "base/message_list.h"
#include "ui/skin/skin_document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    PL_SkinParseContext context;
    context.basePath = "skin/";
    context.launcherMarker = "-swarmfixer";
    PL_PatchCfg_Parse(bytes, context.overrides);
    PL_SkinDocument document;
    PL_MessageList list;
    PL_SkinDocument_Parse(bytes, context, document, list);
    list.GetText();
    return 0;
}
