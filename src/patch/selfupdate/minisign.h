#pragma once
// Minisign's key and signature formats (Ed25519), so that a publisher can sign a patcher with the
// standard minisign tool as well as with swarmfix-publish, and either one's signatures verify here.
// The cryptography is libsodium's: minisign's formats are built from exactly its primitives (Ed25519,
// BLAKE2b, scrypt), so nothing here is more than the layout of the bytes.
//
//   public key        base64("Ed" || key id (8) || Ed25519 public key (32)), the line a deployment
//                     carries; a key file has an "untrusted comment: " line above it
//   signature file    untrusted comment: <text>
//                     base64(algorithm (2) || key id (8) || Ed25519 signature (64))
//                     trusted comment: <text>
//                     base64(global signature (64))
//                     The algorithm is "ED" when the signature covers the file's BLAKE2b-512 hash (what
//                     minisign -S writes) and "Ed" when it covers the file itself (the legacy form). The
//                     global signature covers the signature and the trusted comment's text, so that
//                     comment cannot be changed without the secret key.
//   secret key file   untrusted comment: <text>
//                     base64("Ed" || kdf (2) || "B2" || salt (32) || opslimit (8, LE) || memlimit (8, LE)
//                            || (key id (8) || Ed25519 secret key (64) || checksum (32)) XOR kdf stream)
//                     kdf "Sc": the stream is scrypt (salsa20/8, SHA-256) of the password with the salt
//                     and limits; two zero bytes: the key is not encrypted. The checksum is
//                     BLAKE2b-256("Ed" || key id || secret key).
//
// Text from outside (a signature served beside a patcher, a key in the deployment) is bounded and
// parsed strictly: anything that is not exactly this layout is malformed.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr std::size_t kPL_MinisignKeyIdBytes = 8;
// A signature file is four short lines; anything longer is not one.
constexpr std::size_t kPL_MinisignSignatureMaxBytes = 8192;

using PL_MinisignKeyId = std::array<std::uint8_t, kPL_MinisignKeyIdBytes>;

struct PL_MinisignPublicKey {
    PL_MinisignKeyId keyId{};
    std::array<std::uint8_t, 32> key{};
};

struct PL_MinisignSignature {
    bool prehashed = true;  // "ED"; false for the legacy "Ed"
    PL_MinisignKeyId keyId{};
    std::array<std::uint8_t, 64> signature{};
    std::string trustedComment;  // the text after "trusted comment: "
    std::array<std::uint8_t, 64> globalSignature{};
};

enum class PL_SignatureCheck {
    Valid,
    Malformed,   // the signature text is not minisign's format
    OtherKey,    // made with another key (its key id is not the deployment's)
    Invalid,     // the file or the trusted comment is not what was signed
    Unreadable,  // the signed file cannot be read
};

// The key id as minisign prints it: 16 upper-case hexadecimal digits, last byte first.
std::string PL_Minisign_KeyIdText(const PL_MinisignKeyId& keyId);

// The base64 line alone, or a public key file (an untrusted comment line, then the line). Blanks and
// line ends around the text are ignored. *problem says why a text is refused.
bool PL_Minisign_ParsePublicKey(std::string_view text, PL_MinisignPublicKey& key, std::string* problem = nullptr);
// The base64 line of a key (what a deployment carries and `minisign -P` takes).
std::string PL_Minisign_PublicKeyLine(const PL_MinisignPublicKey& key);
// A public key file as minisign writes it.
std::string PL_Minisign_PublicKeyFile(const PL_MinisignPublicKey& key);

// A signature file's text (lines end with "\n" or "\r\n").
bool PL_Minisign_ParseSignature(std::string_view text, PL_MinisignSignature& signature, std::string* problem = nullptr);
std::string PL_Minisign_SignatureFile(const PL_MinisignSignature& signature, std::string_view untrustedComment);

// Checks the signature of the bytes; the trusted comment's global signature is checked too.
PL_SignatureCheck PL_Minisign_Verify(const PL_MinisignPublicKey& key, const PL_MinisignSignature& signature,
                                     const std::uint8_t* data, std::size_t length);
// The same over the whole file at path (read through a mapping).
PL_SignatureCheck PL_Minisign_VerifyFile(const PL_MinisignPublicKey& key, const PL_MinisignSignature& signature,
                                         const std::string& path);
// Words for a result, for the player's line and the log.
const char* PL_Minisign_CheckText(PL_SignatureCheck check);

// ---- the publisher's side ----

// A secret key in memory; wiped when it goes.
class PL_MinisignSecretKey {
public:
    PL_MinisignSecretKey() = default;
    ~PL_MinisignSecretKey();
    PL_MinisignSecretKey(const PL_MinisignSecretKey&) = delete;
    PL_MinisignSecretKey& operator=(const PL_MinisignSecretKey&) = delete;

    PL_MinisignKeyId keyId{};
    std::array<std::uint8_t, 64> secret{};  // libsodium's form: seed, then public key

    PL_MinisignPublicKey PublicKey() const;
};

// The cost of turning a password into the key's encryption stream. Sensitive is what minisign uses
// (about 1 GiB of memory and a few seconds); Interactive is for tests.
enum class PL_KdfCost { Sensitive, Interactive };

// False only when the library cannot be used.
bool PL_Minisign_GenerateKey(PL_MinisignSecretKey& key);
// A secret key file; encrypted with the password unless it is empty. False when the key derivation
// fails (not enough memory).
bool PL_Minisign_SecretKeyFile(const PL_MinisignSecretKey& key, std::string_view password, PL_KdfCost cost,
                               std::string& text);

enum class PL_SecretKeyRead { Read, Malformed, NeedsPassword, WrongPassword, OutOfMemory };
// Whether a secret key file's key is encrypted (and so needs a password); false for a malformed text.
bool PL_Minisign_SecretKeyIsEncrypted(std::string_view text);
PL_SecretKeyRead PL_Minisign_ParseSecretKey(std::string_view text, std::string_view password, PL_MinisignSecretKey& key,
                                            std::string* problem = nullptr);

// Signs the bytes in the prehashed form, with the trusted comment.
PL_MinisignSignature PL_Minisign_Sign(const PL_MinisignSecretKey& key, const std::uint8_t* data, std::size_t length,
                                      std::string_view trustedComment);
