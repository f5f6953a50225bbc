#pragma once
// The patcher's self-update, run by the patch worker once the remote configuration is merged.
//
// What it does: when the configuration announces a patcher (new_patcher_url, its CRC-32, the
// new_patcher_path it goes to and the cur_patcher_path it replaces) other than the running one, it
// makes sure that patcher is at new_patcher_path (already there with that CRC, or downloaded), starts
// it with -u and the current patcher's path, and steps aside; that one, in its -u mode, replaces the
// current patcher and starts it with -s (patcher_replace.h). A new patcher that runs the patch itself
// (started by hand from new_patcher_path) puts that file in place of the current patcher and starts
// it, by the same replacement.
//
// What it promises:
//  - the old patcher starts the file at new_patcher_path only when it has the announced CRC-32; a new
//    patcher whose own CRC-32 is another replaces the current one only when the player says yes;
//  - with a key in the deployment, a patcher file is started or put in place as the current patcher
//    only once its signature verifies (patcher_signature.h);
//  - the processes it ends are this user's processes of that very file, asked first; with a key, only
//    once a verified file is about to take that file's place;
//  - the current patcher is replaced by a copy written beside it and renamed, so a crash or a full
//    disk during the copy leaves the old one whole;
//  - nothing here ends the run but a new patcher that cannot replace the current one (Failed):
//    otherwise the run goes on as when nothing is announced. A refused signature, a patcher file that
//    cannot be read and a start that fails are shown to the player; a failed download is only logged.
//
// What it refuses: a file whose signature does not verify (it is deleted and never started), a
// configuration that names one file as both the new and the current patcher (each start would hand
// over to itself again), and paths that name a folder rather than a file.
//
// Everything runs on the worker thread; questions and messages go through the context.

#include <cstdint>
#include <string>

#include "patch/patchers.h"
#include "patch/selfupdate/hand_over.h"
#include "patch/selfupdate/patcher_replace.h"
#include "patch/selfupdate/patcher_signature.h"

class PL_MessageList;
class PL_PatcherContext;

struct PL_SelfUpdateSettings {
    std::string publicKey;  // the deployment's updatePublicKey line; empty: no key deployed
    bool console = false;   // the patchers started are told --console
    // The running executable; empty: this process's own. Tests name another.
    std::string executablePath;
    // How copies are ended and the current patcher replaced; the program reads it once at start.
    PL_PatcherReplacePolicy replace;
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
    // Ends the running copies of path; true when any was ended (after the policy's pause).
    bool EndCopiesOf(const std::string& path);
    // With a key: whether the file may be used; a file that may not is deleted and the player told.
    bool Verified(const std::string& path);
    void RefuseUnsigned(const std::string& why);
    bool Start(const std::string& path, const std::vector<std::string>& arguments);
    // Logs a start and its outcome; a failed one is also shown.
    bool Started(const std::string& path, int error);

    PL_PatcherContext& m_context;
    PL_SelfUpdateSettings m_settings;
    PL_PatcherSignature m_signature;
};
