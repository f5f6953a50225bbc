#pragma once
// The patcher's self-update: when the remote configuration announces a newer patcher (its URL, its
// CRC-32, where it goes and which file it replaces), the running patcher makes sure the new one is on
// disk, starts it and steps aside; the new one, started with -u, replaces the current patcher and
// starts that again with -s. A new patcher that runs the patch itself (started by hand from where it
// was downloaded) copies itself over the current patcher and starts that.
//
// Sounder than copying whatever a server names:
//  - with a key in the deployment, every patcher file is verified (patcher_signature.h) before it is
//    started or put in place as the current patcher; a file that fails is deleted, one line says why,
//    and the run goes on as when the download failed;
//  - "the other patchers" that are ended are this user's processes of that very file, asked first,
//    and with a key only once a verified file is about to replace that file;
//  - the current patcher is replaced atomically (beside it, then renamed), so a crash or a full disk
//    during the copy leaves the old one whole;
//  - a configuration that names one file as both the new and the current patcher updates nothing,
//    since each start would hand over to itself again.
//
// Everything runs on the worker thread; questions and messages go through the context.

#include <chrono>
#include <cstdint>
#include <string>

#include "patch/patchers.h"
#include "patch/selfupdate/hand_over.h"
#include "patch/selfupdate/patcher_signature.h"
#include "platform/process.h"

class PL_MessageList;
class PL_PatcherContext;

struct PL_SelfUpdateSettings {
    std::string publicKey;  // the deployment's updatePublicKey line; empty: no key deployed
    bool console = false;   // the patchers started are told --console
    // The running executable; empty: this process's own. Tests name another.
    std::string executablePath;
    std::chrono::milliseconds endWait = kPL_ProcessEndAskWait;  // asked to end, before SIGKILL
    std::chrono::milliseconds afterEndPause{1000};              // once something was ended
    int copyAttempts = 5;
    std::chrono::milliseconds copyRetryWait{1000};
    // SWARMFIX_SELF_COPY_RETRY_MS (tests) shortens the wait between copies and the pause.
    void ApplyEnvironment();
};

class PL_SelfUpdate {
public:
    PL_SelfUpdate(PL_PatcherContext& context, PL_SelfUpdateSettings settings);

    // The check after the configuration was merged.
    PL_SelfUpdateOutcome Check(PL_MessageList& list);

    // The running executable's CRC-32; false when it cannot be read.
    bool GetSelfCrc32(std::uint32_t& crc) const;
    // Whether this process runs from the new patcher's path (ASCII letter case ignored).
    bool IsRunningAsNewPatcher() const;
    // Makes sure the announced patcher is at the new patcher's path (or, as the new patcher, at the
    // current patcher's path); true when it is there.
    bool DownloadNewPatcher(bool asNewPatcher);
    // Starts the new patcher with -u from the old one; true when it was started.
    bool LaunchNewPatcher();
    // Inside the new patcher: copies it over the current patcher and starts that with -s.
    bool ReplaceCurrentPatcher();

private:
    bool Announced() const;
    std::string Executable() const;
    // GetSelfCrc32; a box tells the player when this patcher cannot read itself.
    bool SelfCrc32OrTell(std::uint32_t& crc);
    PL_HandOver HandOver() const;
    // Ends the running copies of path; true when any was ended (after the pause).
    bool EndCopiesOf(const std::string& path);
    // With a key: whether the file may be used; a file that may not is deleted and the player told.
    bool Verified(const std::string& path);
    void RefuseUnsigned(const std::string& why);
    bool Start(const std::string& path, const std::vector<std::string>& arguments);

    PL_PatcherContext& m_context;
    PL_SelfUpdateSettings m_settings;
    PL_PatcherSignature m_signature;
};
