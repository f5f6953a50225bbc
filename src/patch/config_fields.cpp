#include "patch/config_fields.h"

#include <array>

#include "base/format.h"
#include "patch/config_values.h"

namespace {

using C = PL_PatchConfig;
using Conv = PL_ConfigConversion;
using Merge = PL_ConfigMerge;

// The tray's bandwidth entries (KiB per second) when a document names none.
const std::vector<int> kDefaultBandwidthRange = {10, 30, 50, 80, 100};

// Rows are made through these, so a conversion always meets a member of the type it fills.
constexpr PL_ConfigField intRow(const char* attribute, const char* name, int C::*member, Merge merge,
                                Conv conversion = Conv::Int) {
    return {attribute, name, member, conversion, merge};
}
constexpr PL_ConfigField flagRow(const char* attribute, const char* name, bool C::*member, Merge merge) {
    return {attribute, name, member, Conv::Flag, merge};
}
constexpr PL_ConfigField unsignedRow(const char* attribute, const char* name, std::uint32_t C::*member, Conv conversion,
                                     Merge merge) {
    return {attribute, name, member, conversion, merge};
}
constexpr PL_ConfigField textRow(const char* attribute, const char* name, std::string C::*member, Merge merge,
                                 Conv conversion = Conv::Utf8Text) {
    return {attribute, name, member, conversion, merge};
}
constexpr PL_ConfigField listRow(const char* attribute, const char* name, std::vector<int> C::*member, Merge merge) {
    return {attribute, name, member, Conv::IntList, merge};
}

const std::array kFields = {
    textRow("config_url", "configUrl", &C::configUrl, Merge::Kept),
    textRow("save_dir", "saveDir", &C::saveDir, Merge::ProgramFolder),
    flagRow("run_path_enable", "runPathEnable", &C::runPathEnable, Merge::Remote),
    flagRow("post_patch_enable", "postPatchEnable", &C::postPatchEnable, Merge::Remote),
    textRow("new_patcher_url", "newPatcherUrl", &C::newPatcherUrl, Merge::Remote),
    textRow("new_patcher_path", "newPatcherPath", &C::newPatcherPath, Merge::PatcherPath),
    textRow("cur_patcher_path", "curPatcherPath", &C::curPatcherPath, Merge::PatcherPath),
    unsignedRow("new_patcher_crc32", "newPatcherCRC32", &C::newPatcherCRC32, Conv::Hex32, Merge::Remote),
    textRow("run_path", "runPath", &C::runPath, Merge::SaveDirFile),
    unsignedRow("notice_ver", "noticeVer", &C::noticeVer, Conv::Version, Merge::Kept),
    intRow("notice_width", "noticeWidth", &C::noticeWidth, Merge::Kept),
    intRow("notice_height", "noticeHeight", &C::noticeHeight, Merge::Kept),
    textRow("notice_url", "noticeUrl", &C::noticeUrl, Merge::Kept, Conv::AnsiText),
    intRow("port_range", "portRangeBegin", &C::portRangeBegin, Merge::LocalOverRemote, Conv::PortFirst),
    intRow("port_range", "portRangeEnd", &C::portRangeEnd, Merge::LocalOverRemote, Conv::PortLast),
    intRow("max_half_open_connections", "maxHalfOpenConnections", &C::maxHalfOpenConnections, Merge::Remote),
    intRow("max_uploads_per_torrent", "maxUploadsPerTorrent", &C::maxUploadsPerTorrent, Merge::Remote),
    intRow("max_connections_per_torrent", "maxConnectionsPerTorrent", &C::maxConnectionsPerTorrent, Merge::Remote),
    intRow("max_uploads_per_session", "maxUploadsPerSession", &C::maxUploadsPerSession, Merge::Remote),
    intRow("max_connections_per_session", "maxConnectionsPerSession", &C::maxConnectionsPerSession, Merge::Remote),
    intRow("seeding_duration", "seedingDuration", &C::seedingDuration, Merge::Remote),
    flagRow("web_seed_enable", "webSeedEnable", &C::webSeedEnable, Merge::Remote),
    intRow("torrent_stall_timeout", "torrentStallTimeout", &C::torrentStallTimeout, Merge::Remote),
    flagRow("peer_discovery_enable", "peerDiscoveryEnable", &C::peerDiscoveryEnable, Merge::LocalOverRemote),
    textRow("listen_address", "listenAddress", &C::listenAddress, Merge::LocalOverRemote),
    intRow("foreground_speed", "foregroundSpeed", &C::foregroundSpeed, Merge::LocalOverRemote),
    intRow("background_speed", "backgroundSpeed", &C::backgroundSpeed, Merge::LocalOverRemote),
    listRow("bandwidth_range", "bandwidthRange", &C::bandwidthRange, Merge::Remote),
    intRow("min_download_speed", "minDownloadSpeed", &C::minDownloadSpeed, Merge::Remote),
    intRow("min_download_speed_time", "minDownloadSpeedTime", &C::minDownloadSpeedTime, Merge::Remote),
};

void readInt(Conv conversion, std::string_view text, int& out) {
    if (conversion != Conv::PortFirst && conversion != Conv::PortLast) {
        out = PL_ConfigValue_Int(text);
        return;
    }
    // Each port row reads the whole pair and keeps its own end; an empty text keeps both.
    int first = out;
    int last = out;
    PL_ConfigValue_PortRange(text, first, last);
    out = conversion == Conv::PortFirst ? first : last;
}

void readUnsigned(Conv conversion, std::string_view text, std::uint32_t& out) {
    out = conversion == Conv::Hex32 ? PL_ConfigValue_Hex32(text) : static_cast<std::uint32_t>(PL_ConfigValue_Int(text));
}

void readText(Conv conversion, std::string_view text, std::string& out) {
    out = conversion == Conv::AnsiText ? PL_ConfigValue_AnsiText(text) : PL_ConfigValue_Utf8Text(text);
}

std::string joinList(const std::vector<int>& list, const char* separator) {
    std::string text;
    for (size_t i = 0; i < list.size(); ++i) {
        text += (i ? separator : "") + std::to_string(list[i]);
    }
    return text;
}

}  // namespace

std::span<const PL_ConfigField> PL_ConfigFields() { return kFields; }

const PL_ConfigField* PL_ConfigField_Find(std::string_view attribute) {
    for (const PL_ConfigField& field : kFields) {
        if (attribute == field.attribute) return &field;
    }
    return nullptr;
}

void PL_ConfigField_Read(const PL_ConfigField& field, const char* text, PL_PatchConfig& config) {
    if (!text) {
        if (field.conversion == Conv::IntList) {
            config.*std::get<std::vector<int> C::*>(field.member) = kDefaultBandwidthRange;
        }
        return;
    }
    std::visit(
        [&](auto member) {
            auto& out = config.*member;
            using T = std::remove_reference_t<decltype(out)>;
            if constexpr (std::is_same_v<T, int>) {
                readInt(field.conversion, text, out);
            } else if constexpr (std::is_same_v<T, bool>) {
                out = PL_ConfigValue_Int(text) != 0;
            } else if constexpr (std::is_same_v<T, std::uint32_t>) {
                readUnsigned(field.conversion, text, out);
            } else if constexpr (std::is_same_v<T, std::string>) {
                readText(field.conversion, text, out);
            } else {
                PL_ConfigValue_IntList(text, out);
            }
        },
        field.member);
}

std::string PL_ConfigField_Write(const PL_ConfigField& field, const PL_PatchConfig& config) {
    switch (field.conversion) {
        case Conv::PortFirst:
        case Conv::PortLast: return std::to_string(config.portRangeBegin) + "~" + std::to_string(config.portRangeEnd);
        case Conv::Hex32: return PL_Format("%08x", config.*std::get<std::uint32_t C::*>(field.member));
        case Conv::Version:
            // Written signed: the reader takes a signed integer, so this form reads back for every version.
            return std::to_string(static_cast<std::int32_t>(config.*std::get<std::uint32_t C::*>(field.member)));
        default: return PL_ConfigField_Show(field, config);
    }
}

bool PL_ConfigField_Equal(const PL_ConfigField& field, const PL_PatchConfig& a, const PL_PatchConfig& b) {
    return std::visit([&](auto member) { return a.*member == b.*member; }, field.member);
}

std::string PL_ConfigField_Show(const PL_ConfigField& field, const PL_PatchConfig& config) {
    return std::visit(
        [&](auto member) -> std::string {
            const auto& value = config.*member;
            using T = std::remove_cvref_t<decltype(value)>;
            if constexpr (std::is_same_v<T, std::string>) {
                return value;
            } else if constexpr (std::is_same_v<T, std::vector<int>>) {
                return joinList(value, ":");
            } else if constexpr (std::is_same_v<T, bool>) {
                return value ? "1" : "0";
            } else {
                return std::to_string(value);
            }
        },
        field.member);
}
