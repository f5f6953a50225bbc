// Arbitrary bytes as the URL settings file.
#include <cstdint>
#include <string_view>

#include "app/settings/url_settings.h"
#include "base/message_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    PL_UrlSettings settings;
    PL_MessageList list;
    PL_Settings_ParseUrlFile(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.xml", settings, &list);
    list.GetText();
    return 0;
}
