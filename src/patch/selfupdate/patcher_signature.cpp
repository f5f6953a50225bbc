#include "patch/selfupdate/patcher_signature.h"

#include "base/log.h"
#include "base/message_list.h"
#include "net/http_fetch.h"
#include "patch/patcher_context.h"

PL_PatcherSignature::PL_PatcherSignature(std::string keyText, std::string patcherUrl, const PL_PatcherContext* context)
    : m_keyText(std::move(keyText)), m_signatureUrl(std::move(patcherUrl) + ".minisig"), m_context(context) {}

bool PL_PatcherSignature::LoadSignature(std::string* why) {
    if (m_signature) return true;
    std::string text;
    PL_MessageList lines;
    const PL_PatcherContext* context = m_context;
    if (!PL_HttpFetch(text, m_signatureUrl, &lines, [context] { return !context || context->KeepRunning(); })) {
        *why = "no signature could be downloaded from " + m_signatureUrl;
        PL_Log(PL_LogLevel::Info, "Signature of the new patcher: %s", lines.GetText());
        return false;
    }
    PL_MinisignSignature signature;
    std::string problem;
    if (!PL_Minisign_ParseSignature(text, signature, &problem)) {
        *why = std::string(PL_Minisign_CheckText(PL_SignatureCheck::Malformed)) + " (" + problem + ")";
        return false;
    }
    m_signature = signature;
    return true;
}

bool PL_PatcherSignature::Accepts(const std::string& path, std::string* why) {
    if (!KeyDeployed()) return true;
    PL_MinisignPublicKey key;
    std::string problem;
    if (!PL_Minisign_ParsePublicKey(m_keyText, key, &problem)) {
        *why = "the deployment's updatePublicKey is not usable (" + problem + ")";
        return false;
    }
    if (!LoadSignature(why)) return false;
    const PL_SignatureCheck check = PL_Minisign_VerifyFile(key, *m_signature, path);
    if (check != PL_SignatureCheck::Valid) {
        *why = PL_Minisign_CheckText(check);
        if (check == PL_SignatureCheck::OtherKey) {
            *why +=
                " (" + PL_Minisign_KeyIdText(m_signature->keyId) + ", not " + PL_Minisign_KeyIdText(key.keyId) + ")";
        }
        return false;
    }
    PL_Log(PL_LogLevel::Info, "New patcher %s: signature by key %s verified (trusted comment: %s)", path,
           PL_Minisign_KeyIdText(key.keyId), m_signature->trustedComment);
    return true;
}
