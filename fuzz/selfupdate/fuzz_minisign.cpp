// Arbitrary bytes as a minisign signature file served beside a new patcher, and as the public key a
// deployment carries; a signature that parses is checked against the bytes themselves.
#include <cstdint>
#include <string_view>

#include "patch/selfupdate/minisign.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    PL_MinisignPublicKey key;
    PL_Minisign_ParsePublicKey(text, key);
    PL_MinisignSignature signature;
    if (PL_Minisign_ParseSignature(text, signature)) {
        key.keyId = signature.keyId;
        PL_Minisign_Verify(key, signature, data, size);
    }
    PL_MinisignSecretKey secret;
    PL_Minisign_SecretKeyIsEncrypted(text);
    PL_Minisign_ParseSecretKey(text, "", secret);
    return 0;
}
