#include <string_view>

#include "base/path.h"
#include "patch/patch_config.h"

namespace {

// The local document overrides a value only where it says something other than the default; writing
// the default there lets the remote value through.
template <typename T>
const T& localOverRemote(const T& defaults, const T& local, const T& remote) {
    return local != defaults ? local : remote;
}

// A program-relative path of the self-update, made absolute, cut to the path limit and written with
// the native separator.
std::string patcherPath(const std::string& programFolder, std::string_view relative) {
    std::string path = PL_Path_CutChars(programFolder + std::string(relative), kPL_PathMaxChars);
    PL_Path_NormalizeBackslashes(path);
    return path;
}

}  // namespace

void PL_MergeConfig(PL_PatchConfig& effective, const PL_PatchConfig& defaults, const PL_PatchConfig& local,
                    const PL_PatchConfig& remote, const std::string& programFolder) {
    effective.foregroundSpeed = localOverRemote(defaults.foregroundSpeed, local.foregroundSpeed, remote.foregroundSpeed);
    effective.backgroundSpeed = localOverRemote(defaults.backgroundSpeed, local.backgroundSpeed, remote.backgroundSpeed);
    effective.portRangeBegin = localOverRemote(defaults.portRangeBegin, local.portRangeBegin, remote.portRangeBegin);
    effective.portRangeEnd = localOverRemote(defaults.portRangeEnd, local.portRangeEnd, remote.portRangeEnd);

    effective.maxHalfOpenConnections = remote.maxHalfOpenConnections;
    effective.maxUploadsPerTorrent = remote.maxUploadsPerTorrent;
    effective.maxConnectionsPerTorrent = remote.maxConnectionsPerTorrent;
    effective.maxUploadsPerSession = remote.maxUploadsPerSession;
    effective.maxConnectionsPerSession = remote.maxConnectionsPerSession;
    effective.webSeedEnable = remote.webSeedEnable;
    effective.runPathEnable = remote.runPathEnable;
    effective.postPatchEnable = remote.postPatchEnable;
    effective.bandwidthRange = remote.bandwidthRange;
    effective.seedingDuration = remote.seedingDuration;
    effective.newPatcherCRC32 = remote.newPatcherCRC32;
    effective.newPatcherUrl = remote.newPatcherUrl;

    // Plain concatenations, no separator added: a deployment writes save_dir with its trailing
    // separator (the default "./" has one) and run_path relative to it.
    effective.saveDir = programFolder + remote.saveDir;
    effective.runPath = effective.saveDir + remote.runPath;

    effective.newPatcherPath = patcherPath(programFolder, remote.newPatcherPath);
    effective.curPatcherPath = patcherPath(programFolder, remote.curPatcherPath);
    // configUrl, the notice fields and rateLimit stay as they were.
}
