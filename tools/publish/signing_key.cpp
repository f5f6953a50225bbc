#include "publish/signing_key.h"

#include <cstdlib>
#include <cstring>

#include "platform/file_replace.h"
#include "platform/file_system.h"
#include "platform/terminal.h"
#include "publish/whole_file.h"

namespace {

// The password of a key: the variable, else the terminal. False when there is neither.
bool password(const char* prompt, bool confirm, std::string& secret, std::string& problem) {
    if (const char* given = std::getenv(kPL_KeyPasswordVariable)) {
        secret = given;
        return true;
    }
    std::string again;
    if (!PL_Terminal_ReadSecret(prompt, secret) || (confirm && !PL_Terminal_ReadSecret("Password (again): ", again))) {
        problem = std::string("no password: set ") + kPL_KeyPasswordVariable + " or run on a terminal";
        return false;
    }
    if (confirm && again != secret) {
        problem = "the two passwords differ";
        return false;
    }
    return true;
}

PL_KdfCost costFromEnvironment() {
    const char* cost = std::getenv(kPL_KeyCostVariable);
    return cost && std::strcmp(cost, "interactive") == 0 ? PL_KdfCost::Interactive : PL_KdfCost::Sensitive;
}

// A new file that holds text, with the given permissions, or false when one is there already.
bool writeNew(const std::string& path, const std::string& text, unsigned mode, std::string& problem) {
    if (PL_FileSystem_Exists(path)) {
        problem = path + ": exists already; it is not overwritten";
        return false;
    }
    PL_ReplacingWriter writer;
    if (!writer.Begin(path) || !writer.File().SetPermissions(mode) || !writer.Write(text.data(), text.size()) ||
        !writer.Commit()) {
        problem = path + ": cannot be written (" + std::strerror(writer.LastError()) + ")";
        return false;
    }
    return true;
}

}  // namespace

std::string PL_SigningKey_PublicPath(const std::string& path) {
    const std::string ending = ".key";
    if (path.size() > ending.size() && path.compare(path.size() - ending.size(), ending.size(), ending) == 0) {
        return path.substr(0, path.size() - ending.size()) + ".pub";
    }
    return path + ".pub";
}

bool PL_SigningKey_Load(const std::string& path, PL_MinisignSecretKey& key, std::string& problem) {
    std::string text;
    if (!PL_WholeFile_Read(path, text)) {
        problem = path + ": cannot be read";
        return false;
    }
    std::string secret;
    if (PL_Minisign_SecretKeyIsEncrypted(text) && !password("Password of the signing key: ", false, secret, problem)) {
        problem = path + ": " + problem;
        return false;
    }
    std::string why;
    const PL_SecretKeyRead read = PL_Minisign_ParseSecretKey(text, secret, key, &why);
    if (read != PL_SecretKeyRead::Read) {
        problem = path + ": " + why;
        return false;
    }
    return true;
}

bool PL_SigningKey_Make(const std::string& path, bool noPassword, std::FILE* out, std::string& problem) {
    const std::string publicPath = PL_SigningKey_PublicPath(path);
    if (PL_FileSystem_Exists(path) || PL_FileSystem_Exists(publicPath)) {
        problem = (PL_FileSystem_Exists(path) ? path : publicPath) + ": exists already; it is not overwritten";
        return false;
    }
    std::string secret;
    if (!noPassword && !password("Password for the new signing key: ", true, secret, problem)) return false;
    if (!noPassword && secret.empty()) {
        problem = "an empty password; use --no-password for a key without one";
        return false;
    }
    PL_MinisignSecretKey key;
    std::string text;
    if (!PL_Minisign_GenerateKey(key) || !PL_Minisign_SecretKeyFile(key, secret, costFromEnvironment(), text)) {
        problem = "the key could not be made (not enough memory for the password's derivation?)";
        return false;
    }
    // Only its owner may read the secret key.
    if (!writeNew(path, text, 0600, problem) ||
        !writeNew(publicPath, PL_Minisign_PublicKeyFile(key.PublicKey()), 0644, problem)) {
        return false;
    }
    std::fprintf(out,
                 "secret key written to %s (keep it secret%s)\npublic key written to %s\n"
                 "for Swarmfix.url.xml: updatePublicKey=\"%s\"\n",
                 path.c_str(), noPassword ? ", it has no password" : "", publicPath.c_str(),
                 PL_Minisign_PublicKeyLine(key.PublicKey()).c_str());
    return true;
}
