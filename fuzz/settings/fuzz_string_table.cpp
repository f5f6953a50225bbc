// Arbitrary bytes as the string table file; every loaded text is then used as a format.
#include <cstdint>
#include <string_view>

#include "app/settings/locale_file.h"
#include "base/locale_table.h"
#include "base/message_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    PL_LocaleTable::Destroy();
    PL_MessageList list;
    PL_LocaleFile_Parse(std::string_view(reinterpret_cast<const char*>(data), size), &list);
    for (const char* key : {"NOTICE", "HTTP_QUERY_STATUS_NOT_OK", "INTERNET_READ_FILE_ERROR", "A"}) {
        list.AddFormat(2, PL_LocaleTable::Get(key), "http://127.0.0.1/x", 12, 404, 1024L);
    }
    list.GetText();
    return 0;
}
