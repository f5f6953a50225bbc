#pragma once
// Whether a patcher file may be started, or put in place as the current patcher. A deployment that
// carries a public key (minisign's, see minisign.h) accepts only a file that the signature served
// beside the new patcher (<new patcher URL>.minisig) verifies, trusted comment included; one without
// a key accepts every file (the CRC-32 checks of the self-update are all there is then). The key is
// always the running deployment's, never anything a server sends.
//
// The signature is fetched once, when first needed, and kept in memory only. A key that is present
// but malformed accepts nothing.

#include <optional>
#include <string>

#include "patch/selfupdate/minisign.h"

class PL_PatcherContext;

class PL_PatcherSignature {
public:
    // keyText: the deployment's public key line, or empty. context (optional) answers the stop
    // question while the signature downloads.
    PL_PatcherSignature(std::string keyText, std::string patcherUrl, const PL_PatcherContext* context = nullptr);

    bool KeyDeployed() const { return !m_keyText.empty(); }
    // True when the file may be used; otherwise *why says why not (one short clause).
    bool Accepts(const std::string& path, std::string* why);

private:
    bool LoadSignature(std::string* why);

    std::string m_keyText;
    std::string m_signatureUrl;
    const PL_PatcherContext* m_context;
    std::optional<PL_MinisignSignature> m_signature;
};
