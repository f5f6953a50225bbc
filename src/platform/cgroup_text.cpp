#include "platform/cgroup_text.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

std::string_view trimmed(std::string_view text) {
    const std::string_view blanks = " \t\r\n";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

bool contains(const std::vector<std::string_view>& items, std::string_view wanted) {
    for (std::string_view item : items) {
        if (item == wanted) return true;
    }
    return false;
}

// Calls take(line) for every line; stops when it returns true.
template <typename Take>
void eachLine(std::string_view text, Take take) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (take(text.substr(0, end))) return;
        if (end == std::string_view::npos) return;
        text.remove_prefix(end + 1);
    }
}

// mountinfo writes blanks, tabs, newlines and backslashes in paths as three octal digits behind "\".
std::string unescaped(std::string_view path) {
    std::string out;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const auto octal = [&](std::size_t at) { return at < path.size() && path[at] >= '0' && path[at] <= '7'; };
        if (path[i] == '\\' && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
            out += static_cast<char>((path[i + 1] - '0') * 64 + (path[i + 2] - '0') * 8 + (path[i + 3] - '0'));
            i += 3;
        } else {
            out += path[i];
        }
    }
    return out;
}

bool parseCount(std::string_view text, std::uint64_t* value) {
    if (text.empty()) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return error == std::errc() && end == text.data() + text.size();
}

unsigned processorsOf(std::uint64_t quota, std::uint64_t period) {
    if (quota == 0 || period == 0) return 0;
    const std::uint64_t processors = quota / period + (quota % period != 0 ? 1 : 0);
    return static_cast<unsigned>(std::min<std::uint64_t>(processors, std::numeric_limits<unsigned>::max()));
}

}  // namespace

std::optional<PL_CgroupMount> PL_Cgroup_FindMount(std::string_view mountInfo, PL_CgroupVersion version) {
    std::optional<PL_CgroupMount> found;
    eachLine(mountInfo, [&](std::string_view line) {
        const std::vector<std::string_view> fields = split(trimmed(line), ' ');
        // id, parent, device, root, mount point, options, optional fields, "-", type, source, super options
        std::size_t dash = 6;
        while (dash < fields.size() && fields[dash] != "-") ++dash;
        if (dash + 3 >= fields.size()) return false;
        const std::string_view type = fields[dash + 1];
        const bool wanted = version == PL_CgroupVersion::V2
                                ? type == "cgroup2"
                                : type == "cgroup" && contains(split(fields[dash + 3], ','), "cpu");
        if (!wanted) return false;
        found = PL_CgroupMount{unescaped(fields[4]), unescaped(fields[3])};
        return true;
    });
    return found;
}

std::optional<std::string> PL_Cgroup_FindGroup(std::string_view procCgroup, PL_CgroupVersion version) {
    std::optional<std::string> found;
    eachLine(procCgroup, [&](std::string_view line) {
        line = trimmed(line);
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos) return false;
        const std::string_view id = line.substr(0, first);
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const bool wanted = version == PL_CgroupVersion::V2 ? id == "0" && controllers.empty()
                                                            : contains(split(controllers, ','), "cpu");
        if (!wanted) return false;
        found = std::string(line.substr(second + 1));
        return true;
    });
    return found;
}

std::optional<std::string> PL_Cgroup_GroupFolder(const PL_CgroupMount& mount, std::string_view group) {
    std::string_view root = mount.root;
    while (!root.empty() && root.back() == '/') root.remove_suffix(1);
    if (group.substr(0, root.size()) != root) return std::nullopt;
    std::string_view below = group.substr(root.size());
    if (!below.empty() && below.front() != '/') return std::nullopt;  // "/a" is not below "/ab"
    while (!below.empty() && below.back() == '/') below.remove_suffix(1);
    return mount.mountPoint + std::string(below);
}

unsigned PL_Cgroup_ParseCpuMax(std::string_view cpuMax) {
    const std::vector<std::string_view> fields = split(trimmed(cpuMax), ' ');
    std::uint64_t quota = 0;
    std::uint64_t period = 0;
    if (fields.size() != 2 || fields[0] == "max" || !parseCount(fields[0], &quota) || !parseCount(fields[1], &period)) {
        return 0;
    }
    return processorsOf(quota, period);
}

unsigned PL_Cgroup_ParseCfsQuota(std::string_view quotaUs, std::string_view periodUs) {
    std::uint64_t quota = 0;
    std::uint64_t period = 0;
    if (!parseCount(trimmed(quotaUs), &quota) || !parseCount(trimmed(periodUs), &period)) return 0;
    return processorsOf(quota, period);
}
