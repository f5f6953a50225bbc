#include <string_view>

#include "base/locale_table.h"
#include "base/message_list.h"
#include "base/path.h"
#include "patch/config_fields.h"
#include "patch/patch_config.h"

namespace {

// A program-relative path of the self-update, made absolute, cut to the path limit and written with
// the native separator.
std::string patcherPath(const std::string& programFolder, std::string_view relative) {
    std::string path = PL_Path_CutChars(programFolder + std::string(relative), kPL_PathMaxChars);
    PL_Path_NormalizeBackslashes(path);
    return path;
}

// An empty value names the folder itself, which is inside.
bool staysInside(std::string_view relative) { return relative.empty() || PL_Path_IsContainedRelative(relative); }

// The remote text a path rule joins to the program folder. run_path is joined to save_dir by plain
// concatenation, so the two are judged together: "." and "./.." only escape once joined.
std::string relativeText(const PL_ConfigField& field, const PL_PatchConfig& remote) {
    const std::string& value = remote.*std::get<std::string PL_PatchConfig::*>(field.member);
    return field.merge == PL_ConfigMerge::SaveDirFile ? remote.saveDir + value : value;
}

bool isPathRule(PL_ConfigMerge merge) {
    return merge == PL_ConfigMerge::ProgramFolder || merge == PL_ConfigMerge::SaveDirFile ||
           merge == PL_ConfigMerge::PatcherPath;
}

void mergeField(const PL_ConfigField& field, PL_PatchConfig& effective, const PL_PatchConfig& defaults,
                const PL_PatchConfig& local, const PL_PatchConfig& remote, const std::string& programFolder) {
    switch (field.merge) {
        case PL_ConfigMerge::Kept: return;
        case PL_ConfigMerge::Remote:
            std::visit([&](auto member) { effective.*member = remote.*member; }, field.member);
            return;
        case PL_ConfigMerge::LocalOverRemote:
            // The local document overrides a value only where it says something other than the
            // default; writing the default there lets the remote value through.
            std::visit(
                [&](auto member) {
                    const bool localSaysSomething = local.*member != defaults.*member;
                    effective.*member = localSaysSomething ? local.*member : remote.*member;
                },
                field.member);
            return;
        case PL_ConfigMerge::ProgramFolder:
        case PL_ConfigMerge::SaveDirFile: {
            // Plain concatenations, no separator added: a deployment writes save_dir with its trailing
            // separator (the default "./" has one) and run_path relative to it.
            const auto member = std::get<std::string PL_PatchConfig::*>(field.member);
            effective.*member = programFolder + relativeText(field, remote);
            return;
        }
        case PL_ConfigMerge::PatcherPath: {
            const auto member = std::get<std::string PL_PatchConfig::*>(field.member);
            effective.*member = patcherPath(programFolder, remote.*member);
            return;
        }
    }
}

}  // namespace

bool PL_CheckConfigPaths(const PL_PatchConfig& remote, PL_MessageList* list) {
    bool inside = true;
    for (const PL_ConfigField& field : PL_ConfigFields()) {
        if (!isPathRule(field.merge)) {
            continue;
        }
        if (field.merge == PL_ConfigMerge::SaveDirFile && !staysInside(remote.saveDir)) {
            continue;  // the save folder's own line says it
        }
        const std::string relative = relativeText(field, remote);
        if (!staysInside(relative)) {
            if (list)
                list->AddKeyFormat(kPL_MessageError, "CONFIG_PATH_OUTSIDE_PROGRAM_FOLDER", field.attribute, relative);
            inside = false;
        }
    }
    return inside;
}

bool PL_MergeConfig(PL_PatchConfig& effective, const PL_PatchConfig& defaults, const PL_PatchConfig& local,
                    const PL_PatchConfig& remote, const std::string& programFolder, PL_MessageList* list) {
    if (!PL_CheckConfigPaths(remote, list)) {
        return false;
    }
    for (const PL_ConfigField& field : PL_ConfigFields()) {
        mergeField(field, effective, defaults, local, remote, programFolder);
    }
    return true;
}
