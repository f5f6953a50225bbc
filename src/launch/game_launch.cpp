#include "launch/game_launch.h"

#include <cstring>
#include <ctime>

#include "base/format.h"
#include "base/launch_flags.h"
#include "base/locale_table.h"
#include "base/log.h"
#include "base/text.h"
#include "platform/process.h"

namespace {

constexpr size_t kFailureChars = 2047;
constexpr const char* kMaskedKey = "***";

std::string argumentText(const PL_GameLaunchRequest& request, const std::string& shownKey) {
    std::string text = request.baseArguments;
    if (request.settings.launchFlags & PL_FLAG_CLIENT_PAUSE) {
        text += " --pause-before-create-window ";
    }
    if (!request.settings.openIdAuthKey.empty()) {
        text += " --openid-authkey " + shownKey;
    }
    return text + PL_LauncherHandOver_Text(request.settings.handOver);
}

bool handOverKey(const std::string& securityKey, PL_Clipboard& clipboard) {
    const PL_ClipboardBlock block = PL_GameLaunch_KeyBlock(securityKey, std::time(nullptr));
    if (block.Entries().size() != 2) {
        PL_Log(PL_LogLevel::Info, "The security key is too long for the clipboard block; the game runs without it");
        return false;
    }
    if (!block.Publish(clipboard, kPL_ClipboardFormatName)) {
        PL_Log(PL_LogLevel::Info, "The clipboard could not take the security key; the game runs without it");
        return false;
    }
    PL_Log(PL_LogLevel::Info, "The security key was handed over on the clipboard");
    return true;
}

}  // namespace

std::string PL_GameLaunch_ArgumentText(const PL_GameLaunchRequest& request) {
    return argumentText(request, PL_Process_QuoteArgument(request.settings.openIdAuthKey));
}

std::vector<std::string> PL_GameLaunch_Arguments(const PL_GameLaunchRequest& request) {
    return PL_Process_SplitCommandLine(PL_GameLaunch_ArgumentText(request));
}

std::string PL_GameLaunch_ArgumentTextForLog(const PL_GameLaunchRequest& request) {
    return argumentText(request, kMaskedKey);
}

PL_ClipboardBlock PL_GameLaunch_KeyBlock(const std::string& securityKey, std::int64_t unixSeconds) {
    PL_ClipboardBlock block;
    block.SetValue("SEC_KEY", securityKey);
    block.SetValue("SEC_TIME", std::to_string(static_cast<std::uint64_t>(unixSeconds)));
    return block;
}

PL_GameLaunchOutcome PL_GameLaunch_Start(const PL_GameLaunchRequest& request, PL_Clipboard* clipboard) {
    PL_GameLaunchOutcome outcome;
    if (request.runPath.empty()) {
        outcome.result = PL_GameLaunchResult::RunPathEmpty;
        outcome.failure = PL_LocaleTable::Get("RUN_PATH_EMPTY");
        return outcome;
    }
    outcome.error = PL_Process_StartWithArguments(request.runPath, PL_GameLaunch_Arguments(request), &outcome.game);
    if (outcome.error != 0) {
        outcome.result = PL_GameLaunchResult::StartFailed;
        outcome.failure = std::string(PL_Utf8_Prefix(
            PL_Format("%s (code=%d, msg='%s', runPath='%s')", PL_LocaleTable::Get("ERROR_EXECUTE_PROCESS"),
                      outcome.error, std::strerror(outcome.error), request.runPath),
            kFailureChars));
        PL_Log(PL_LogLevel::Info, "The game could not be started: %s", outcome.failure);
        return outcome;
    }
    outcome.result = PL_GameLaunchResult::Started;
    // Only a started game gets the key: any program can read a clipboard, so a block put there for a
    // start that failed would lie open to them all until it is replaced. The block follows the start
    // within the same call, long before the new process has connected to the display and can ask for
    // it; its request is then answered from this thread's loop, with the block already in place.
    if (!request.securityKey.empty() && clipboard) {
        outcome.keyHandedOver = handOverKey(request.securityKey, *clipboard);
    }
    PL_Log(PL_LogLevel::Info, "Game started: %s (process %d) with the arguments:%s", request.runPath,
           static_cast<int>(outcome.game), PL_GameLaunch_ArgumentTextForLog(request));
    return outcome;
}
