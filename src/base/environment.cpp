/*
 * Records the page size as the mapping granularity when constructed. Typed lookups ignore the key:
 * text returns the caller's default, while numbers and flags return 0 or false whatever default is
 * passed.
 */
#include "base/environment.h"

#include <unistd.h>

namespace {
size_t pageSize() {
    const long size = sysconf(_SC_PAGESIZE);
    // sysconf returns -1 on failure, hence the fallback.
    return size > 0 ? static_cast<size_t>(size) : 4096;
}
}  // namespace

PL_Environment::PL_Environment() : PL_TStringTable(32), m_allocationGranularity(pageSize()) {}

std::string PL_Environment::GetString(const PL_StringKey&, std::string_view defaultText) const {
    return std::string(defaultText);
}
float PL_Environment::GetFloat(const PL_StringKey&, float) const { return 0.0f; }
int PL_Environment::GetInt(const PL_StringKey&, int) const { return 0; }
bool PL_Environment::GetBool(const PL_StringKey&, bool) const { return false; }

size_t PL_Environment::CurrentAllocationGranularity() {
    const PL_Environment* env = Instance();
    return env ? env->AllocationGranularity() : pageSize();
}
