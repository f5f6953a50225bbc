#include "patch/selfupdate/self_update.h"

#include <cstring>
#include <thread>

#include "base/locale_table.h"
#include "base/log.h"
#include "base/message_list.h"
#include "base/text.h"
#include "patch/patcher_context.h"
#include "patch/selfupdate/patcher_install.h"
#include "platform/executable.h"
#include "platform/file_crc32.h"
#include "platform/file_system.h"
#include "platform/process.h"

namespace {

bool sameIgnoringCase(const std::string& a, const std::string& b) {
    return PL_Str_ToUpperAscii(a) == PL_Str_ToUpperAscii(b);
}

// A path the merge made from an empty value names the program folder, not a file.
bool namesFile(const std::string& path) { return !path.empty() && path.back() != '/' && path.back() != '\\'; }

}  // namespace

PL_SelfUpdate::PL_SelfUpdate(PL_PatcherContext& context, PL_SelfUpdateSettings settings)
    : m_context(context),
      m_settings(std::move(settings)),
      m_signature(m_settings.publicKey, context.Config().newPatcherUrl, &context) {}

std::string PL_SelfUpdate::Executable() const {
    return m_settings.executablePath.empty() ? PL_Platform_ExecutablePath() : m_settings.executablePath;
}

PL_HandOver PL_SelfUpdate::HandOver() const {
    return {m_context.UrlPrefix(), m_settings.console, m_context.VerifyFiles()};
}

bool PL_SelfUpdate::Announced() const {
    const PL_PatchConfig& config = m_context.Config();
    if (config.newPatcherCRC32 == 0 || config.newPatcherUrl.empty() || !namesFile(config.newPatcherPath) ||
        !namesFile(config.curPatcherPath)) {
        return false;
    }
    if (sameIgnoringCase(config.newPatcherPath, config.curPatcherPath)) {
        PL_Log(PL_LogLevel::Info, "No self-update: new_patcher_path and cur_patcher_path name the same file (%s)",
               config.newPatcherPath);
        return false;
    }
    return true;
}

bool PL_SelfUpdate::GetSelfCrc32(std::uint32_t& crc) const { return PL_File_Crc32(Executable(), crc); }

bool PL_SelfUpdate::SelfCrc32OrTell(std::uint32_t& crc) {
    if (GetSelfCrc32(crc)) return true;
    m_context.ShowMessage(PL_LocaleTable::Get("CUR_PATCHER_SELF_OPEN_ERROR"));
    return false;
}

bool PL_SelfUpdate::IsRunningAsNewPatcher() const {
    const std::string& path = m_context.Config().newPatcherPath;
    return namesFile(path) && sameIgnoringCase(Executable(), path);
}

PL_SelfUpdateOutcome PL_SelfUpdate::Check(PL_MessageList& list) {
    if (!Announced()) return PL_SelfUpdateOutcome::Continue;
    bool handOver = IsRunningAsNewPatcher();
    if (DownloadNewPatcher(handOver) && LaunchNewPatcher()) {
        handOver = true;
    }
    if (!handOver) return PL_SelfUpdateOutcome::Continue;
    if (!IsRunningAsNewPatcher()) {
        m_context.PostHide();
        return PL_SelfUpdateOutcome::HandedOver;
    }
    if (ReplaceCurrentPatcher()) {
        m_context.PostHide();
        // The replaced patcher patches now; this one only closes.
        m_context.SetNewPatcherPending(true);
        return PL_SelfUpdateOutcome::HandedOver;
    }
    list.AddLine(PL_LocaleTable::Get("NEW_PATCH_UNKNOWN_ERROR"), kPL_MessageError);
    return PL_SelfUpdateOutcome::Failed;
}

bool PL_SelfUpdate::EndCopiesOf(const std::string& path) {
    const int ended = PL_Process_EndCopiesOf(path, m_settings.replace.endWait);
    if (ended == 0) return false;
    PL_Log(PL_LogLevel::Info, "Self-update: ended %d running cop%s of %s", ended, ended == 1 ? "y" : "ies", path);
    std::this_thread::sleep_for(m_settings.replace.endPause);
    return true;
}

bool PL_SelfUpdate::DownloadNewPatcher(bool asNewPatcher) {
    const PL_PatchConfig& config = m_context.Config();
    if (config.newPatcherUrl.empty() || config.newPatcherPath.empty()) return false;
    const std::string& target = asNewPatcher ? config.curPatcherPath : config.newPatcherPath;
    // Which processes are ended follows from a path the server names: where a key says the server is
    // not to be trusted, only once a signed file is about to take that path's place.
    const bool keyDeployed = m_signature.KeyDeployed();
    if (!keyDeployed) EndCopiesOf(target);
    std::uint32_t self = 0;
    if (!GetSelfCrc32(self)) return false;
    if (!asNewPatcher && self == config.newPatcherCRC32) return false;  // this patcher is current
    std::uint32_t present = 0;
    if (PL_File_Crc32(target, present) && present == config.newPatcherCRC32) return true;

    // The download's own lines are not the player's concern (the run goes on); they go to the log.
    PL_MessageList lines;
    const auto accept = [&](const std::string& file) {
        std::string why;
        if (!m_signature.Accepts(file, &why)) {
            RefuseUnsigned(why);
            return false;
        }
        if (keyDeployed) EndCopiesOf(target);
        return true;
    };
    const PL_PatcherInstall result =
        PL_SelfUpdate_InstallPatcher(m_context, config.newPatcherUrl, target, config.newPatcherCRC32, accept, &lines);
    if (result == PL_PatcherInstall::Failed) {
        PL_Log(PL_LogLevel::Info, "The new patcher %s could not be put at %s: %s", config.newPatcherUrl, target,
               lines.GetText());
    }
    return result == PL_PatcherInstall::Installed;
}

bool PL_SelfUpdate::LaunchNewPatcher() {
    const PL_PatchConfig& config = m_context.Config();
    std::uint32_t self = 0;
    if (config.newPatcherCRC32 == 0 || config.newPatcherPath.empty() || !SelfCrc32OrTell(self)) return false;
    if (self == config.newPatcherCRC32) return false;
    std::uint32_t file = 0;
    if (!PL_File_Crc32(config.newPatcherPath, file)) {
        m_context.ShowMessage(PL_LocaleTable::Get("NEW_PATCHER_SELF_OPEN_ERROR"));
        return false;
    }
    PL_Log(PL_LogLevel::Info, "local_crc32 : 0x%.8x: %s", file, config.newPatcherPath);
    PL_Log(PL_LogLevel::Info, "remote_crc32: 0x%.8x", config.newPatcherCRC32);
    PL_Log(PL_LogLevel::Info, "newPatcherCRC32 ~ m_stPatchConfig.newPatcherCRC32: %d %d",
           static_cast<std::int32_t>(file), static_cast<std::int32_t>(config.newPatcherCRC32));
    if (file != config.newPatcherCRC32) return false;
    if (!Verified(config.newPatcherPath)) return false;
    m_context.ShowMessage(PL_LocaleTable::Get("NEW_PATCHER_START"));
    if (!Start(config.newPatcherPath, PL_HandOver_Arguments({"-u", config.curPatcherPath}, HandOver()))) return false;
    m_context.PostHide();
    m_context.SetNewPatcherPending(true);
    return true;
}

bool PL_SelfUpdate::ReplaceCurrentPatcher() {
    const PL_PatchConfig& config = m_context.Config();
    std::uint32_t self = 0;
    if (config.newPatcherCRC32 == 0 || config.newPatcherPath.empty() || !SelfCrc32OrTell(self)) return false;
    if (!Verified(config.newPatcherPath)) return false;
    // Asked before the replacement: a no ends nothing more and copies nothing.
    if (self != config.newPatcherCRC32 && !m_context.AskYesNo(PL_LocaleTable::Get("NEW_PATCHER_MANUAL_CHANGING"))) {
        m_context.ShowMessage(PL_LocaleTable::Get("NEW_PATCHER_CHANGE_ERROR"));
        return false;
    }
    const PL_PatcherReplaceOutcome outcome = PL_SelfUpdate_ReplacePatcher(
        config.newPatcherPath, config.curPatcherPath, PL_HandOver_Arguments({"-s"}, HandOver()), m_settings.replace);
    if (outcome.result == PL_PatcherReplaceResult::NotCopied) {
        m_context.ShowMessage(PL_LocaleTable::Get("NEW_PATCHER_CHANGE_ERROR"));
        return false;
    }
    if (!Started(config.curPatcherPath, outcome.error)) return false;
    m_context.PostHide();
    return true;
}

bool PL_SelfUpdate::Verified(const std::string& path) {
    std::string why;
    if (m_signature.Accepts(path, &why)) return true;
    PL_File_Remove(path);
    RefuseUnsigned(why);
    return false;
}

void PL_SelfUpdate::RefuseUnsigned(const std::string& why) {
    PL_Log(PL_LogLevel::Error, "The new patcher is not started: %s", why);
    m_context.ShowMessage(PL_LocaleTable::Format("NEW_PATCHER_SIGNATURE_ERROR", why));
}

bool PL_SelfUpdate::Start(const std::string& path, const std::vector<std::string>& arguments) {
    return Started(path, PL_HandOver_Start(path, arguments));
}

bool PL_SelfUpdate::Started(const std::string& path, int error) {
    if (error == 0) {
        PL_Log(PL_LogLevel::Info, "Self-update: started %s", path);
        return true;
    }
    PL_Log(PL_LogLevel::Error, "Self-update: %s cannot be started (%s)", path, std::strerror(error));
    m_context.ShowMessage(PL_LocaleTable::Get("NEW_PATCHER_RUN_ERROR"));
    return false;
}
