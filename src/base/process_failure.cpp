#include "base/process_failure.h"

#include <cstring>

#include "base/format.h"
#include "base/locale_table.h"
#include "base/message_box.h"
#include "base/text.h"

namespace {
constexpr size_t kErrorBoxChars = 2047;
}

std::string PL_ProcessFailure_Text(const std::string& path, int error) {
    if (path.empty()) {
        return PL_LocaleTable::Get("RUN_PATH_EMPTY");
    }
    return std::string(
        PL_Utf8_Prefix(PL_Format("%s(code=%d, msg='%s', runAppPath='%s')", PL_LocaleTable::Get("ERROR_EXECUTE_PROCESS"),
                                 error, std::strerror(error), path),
                       kErrorBoxChars));
}

void PL_ProcessFailure_Show(const std::string& path, int error) {
    PL_MessageBox_Show(PL_ProcessFailure_Text(path, error), PL_LocaleTable::Get("NOTICE"));
}
