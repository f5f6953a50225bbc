#include "patch/selfupdate/minisign.h"

#include <sodium.h>

#include <cstring>
#include <vector>

#include "base/byte_order.h"
#include "platform/file_handle.h"
#include "platform/file_view.h"

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::string_view kEd = "Ed";
constexpr std::string_view kEdPrehashed = "ED";
constexpr std::string_view kScrypt = "Sc";
constexpr std::string_view kNoKdf{"\0\0", 2};
constexpr std::string_view kBlake2 = "B2";

constexpr std::size_t kPublicKeyBytes = 2 + kPL_MinisignKeyIdBytes + 32;
constexpr std::size_t kSignatureBytes = 2 + kPL_MinisignKeyIdBytes + 64;
constexpr std::size_t kKeynumBytes = kPL_MinisignKeyIdBytes + 64 + 32;
constexpr std::size_t kSaltBytes = 32;
constexpr std::size_t kSecretKeyBytes = 2 + 2 + 2 + kSaltBytes + 8 + 8 + kKeynumBytes;

bool ready() {
    static const bool initialised = sodium_init() >= 0;
    return initialised;
}

bool fail(std::string* problem, const char* why) {
    if (problem) *problem = why;
    return false;
}

std::string_view trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// Exactly `size` bytes from canonical padded base64; nothing else in the text.
bool decodeExact(std::string_view text, std::uint8_t* out, std::size_t size) {
    if (text.size() != sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL) - 1) return false;
    std::size_t length = 0;
    const char* end = nullptr;
    return sodium_base642bin(out, size, text.data(), text.size(), nullptr, &length, &end,
                             sodium_base64_VARIANT_ORIGINAL) == 0 &&
           length == size && end == text.data() + text.size();
}

std::string encode(const std::uint8_t* data, std::size_t size) {
    std::string text(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
    text.pop_back();  // the terminating zero
    return text;
}

// Splits off the next line (without its "\n" or "\r\n"); false when none is left.
bool nextLine(std::string_view& text, std::string_view& line) {
    if (text.empty()) return false;
    const std::size_t end = text.find('\n');
    line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return true;
}

// One line of comment text: the formats have no way to carry a line end inside it.
std::string oneLine(std::string_view text) {
    std::string line(text);
    for (char& c : line) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return line;
}

bool hasControlCharacters(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t') return true;
    }
    return false;
}

// What the global signature covers.
std::vector<std::uint8_t> globalMessage(const PL_MinisignSignature& signature) {
    std::vector<std::uint8_t> message(signature.signature.begin(), signature.signature.end());
    message.insert(message.end(), signature.trustedComment.begin(), signature.trustedComment.end());
    return message;
}

void checksum(const PL_MinisignKeyId& keyId, const std::array<std::uint8_t, 64>& secret, std::uint8_t out[32]) {
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, 32);
    crypto_generichash_update(&state, reinterpret_cast<const std::uint8_t*>(kEd.data()), kEd.size());
    crypto_generichash_update(&state, keyId.data(), keyId.size());
    crypto_generichash_update(&state, secret.data(), secret.size());
    crypto_generichash_final(&state, out, 32);
}

bool deriveStream(std::string_view password, const std::uint8_t* salt, std::uint64_t opslimit, std::uint64_t memlimit,
                  std::uint8_t stream[kKeynumBytes]) {
    return crypto_pwhash_scryptsalsa208sha256(stream, kKeynumBytes, password.data(), password.size(), salt, opslimit,
                                              static_cast<std::size_t>(memlimit)) == 0;
}

// The layout of a decoded secret key file.
struct SecretKeyBytes {
    std::uint8_t bytes[kSecretKeyBytes];
    std::string_view Algorithm() const { return {reinterpret_cast<const char*>(bytes), 2}; }
    std::string_view Kdf() const { return {reinterpret_cast<const char*>(bytes + 2), 2}; }
    std::string_view Checksum() const { return {reinterpret_cast<const char*>(bytes + 4), 2}; }
    std::uint8_t* Salt() { return bytes + 6; }
    std::uint8_t* Opslimit() { return bytes + 6 + kSaltBytes; }
    std::uint8_t* Memlimit() { return bytes + 6 + kSaltBytes + 8; }
    std::uint8_t* Keynum() { return bytes + 6 + kSaltBytes + 16; }
    ~SecretKeyBytes() { sodium_memzero(bytes, sizeof bytes); }
};

// The base64 line of a key file: the line after its untrusted comment.
bool keyFileLine(std::string_view text, std::string_view& line) {
    text = trim(text);
    std::string_view comment;
    return nextLine(text, comment) && comment.starts_with(kUntrustedPrefix) && nextLine(text, line) &&
           trim(text).empty();
}

bool decodeSecretKey(std::string_view text, SecretKeyBytes& key) {
    std::string_view line;
    return keyFileLine(text, line) && decodeExact(line, key.bytes, kSecretKeyBytes) && key.Algorithm() == kEd &&
           (key.Kdf() == kScrypt || key.Kdf() == kNoKdf) && key.Checksum() == kBlake2;
}

}  // namespace

std::string PL_Minisign_KeyIdText(const PL_MinisignKeyId& keyId) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = keyId.size(); i-- > 0;) {
        text += digits[keyId[i] >> 4];
        text += digits[keyId[i] & 15];
    }
    return text;
}

bool PL_Minisign_ParsePublicKey(std::string_view text, PL_MinisignPublicKey& key, std::string* problem) {
    if (!ready()) return fail(problem, "the signature library cannot be used");
    text = trim(text);
    std::string_view line = text;
    if (text.starts_with(kUntrustedPrefix) && !keyFileLine(text, line)) {
        return fail(problem, "not a minisign public key file");
    }
    std::uint8_t bytes[kPublicKeyBytes];
    if (!decodeExact(trim(line), bytes, sizeof bytes))
        return fail(problem, "not a minisign public key (base64 of 42 bytes)");
    if (std::memcmp(bytes, kEd.data(), 2) != 0) return fail(problem, "not an Ed25519 minisign public key");
    std::memcpy(key.keyId.data(), bytes + 2, kPL_MinisignKeyIdBytes);
    std::memcpy(key.key.data(), bytes + 2 + kPL_MinisignKeyIdBytes, key.key.size());
    return true;
}

std::string PL_Minisign_PublicKeyLine(const PL_MinisignPublicKey& key) {
    std::uint8_t bytes[kPublicKeyBytes];
    std::memcpy(bytes, kEd.data(), 2);
    std::memcpy(bytes + 2, key.keyId.data(), kPL_MinisignKeyIdBytes);
    std::memcpy(bytes + 2 + kPL_MinisignKeyIdBytes, key.key.data(), key.key.size());
    return encode(bytes, sizeof bytes);
}

std::string PL_Minisign_PublicKeyFile(const PL_MinisignPublicKey& key) {
    return std::string(kUntrustedPrefix) + "minisign public key " + PL_Minisign_KeyIdText(key.keyId) + "\n" +
           PL_Minisign_PublicKeyLine(key) + "\n";
}

bool PL_Minisign_ParseSignature(std::string_view text, PL_MinisignSignature& signature, std::string* problem) {
    if (!ready()) return fail(problem, "the signature library cannot be used");
    if (text.size() > kPL_MinisignSignatureMaxBytes) return fail(problem, "too long for a minisign signature");
    std::string_view untrusted, encoded, trusted, global;
    if (!nextLine(text, untrusted) || !untrusted.starts_with(kUntrustedPrefix)) {
        return fail(problem, "no untrusted comment line");
    }
    if (!nextLine(text, encoded)) return fail(problem, "no signature line");
    std::uint8_t bytes[kSignatureBytes];
    if (!decodeExact(encoded, bytes, sizeof bytes))
        return fail(problem, "the signature line is not base64 of 74 bytes");
    const std::string_view algorithm(reinterpret_cast<const char*>(bytes), 2);
    if (algorithm != kEd && algorithm != kEdPrehashed) return fail(problem, "an unknown signature algorithm");
    if (!nextLine(text, trusted) || !trusted.starts_with(kTrustedPrefix))
        return fail(problem, "no trusted comment line");
    trusted.remove_prefix(kTrustedPrefix.size());
    if (hasControlCharacters(trusted)) return fail(problem, "control characters in the trusted comment");
    if (!nextLine(text, global) ||
        !decodeExact(global, signature.globalSignature.data(), signature.globalSignature.size())) {
        return fail(problem, "no global signature line of base64 of 64 bytes");
    }
    if (!trim(text).empty()) return fail(problem, "more than four lines");
    signature.prehashed = algorithm == kEdPrehashed;
    std::memcpy(signature.keyId.data(), bytes + 2, kPL_MinisignKeyIdBytes);
    std::memcpy(signature.signature.data(), bytes + 2 + kPL_MinisignKeyIdBytes, signature.signature.size());
    signature.trustedComment = std::string(trusted);
    return true;
}

std::string PL_Minisign_SignatureFile(const PL_MinisignSignature& signature, std::string_view untrustedComment) {
    std::uint8_t bytes[kSignatureBytes];
    std::memcpy(bytes, (signature.prehashed ? kEdPrehashed : kEd).data(), 2);
    std::memcpy(bytes + 2, signature.keyId.data(), kPL_MinisignKeyIdBytes);
    std::memcpy(bytes + 2 + kPL_MinisignKeyIdBytes, signature.signature.data(), signature.signature.size());
    return std::string(kUntrustedPrefix) + oneLine(untrustedComment) + "\n" + encode(bytes, sizeof bytes) + "\n" +
           std::string(kTrustedPrefix) + oneLine(signature.trustedComment) + "\n" +
           encode(signature.globalSignature.data(), signature.globalSignature.size()) + "\n";
}

PL_SignatureCheck PL_Minisign_Verify(const PL_MinisignPublicKey& key, const PL_MinisignSignature& signature,
                                     const std::uint8_t* data, std::size_t length) {
    if (!ready()) return PL_SignatureCheck::Invalid;
    if (signature.keyId != key.keyId) return PL_SignatureCheck::OtherKey;
    static const std::uint8_t nothing = 0;
    if (data == nullptr) data = &nothing;
    std::uint8_t hash[crypto_generichash_BYTES_MAX];
    if (signature.prehashed) {
        crypto_generichash(hash, sizeof hash, data, length, nullptr, 0);
        data = hash;
        length = sizeof hash;
    }
    if (crypto_sign_verify_detached(signature.signature.data(), data, length, key.key.data()) != 0) {
        return PL_SignatureCheck::Invalid;
    }
    const std::vector<std::uint8_t> global = globalMessage(signature);
    return crypto_sign_verify_detached(signature.globalSignature.data(), global.data(), global.size(),
                                       key.key.data()) == 0
               ? PL_SignatureCheck::Valid
               : PL_SignatureCheck::Invalid;
}

PL_SignatureCheck PL_Minisign_VerifyFile(const PL_MinisignPublicKey& key, const PL_MinisignSignature& signature,
                                         const std::string& path) {
    PL_FileHandle file;
    std::uint64_t size = 0;
    if (!file.Open(path, PL_OpenMode::ReadExisting) || !file.Size(&size) || size > SIZE_MAX) {
        return PL_SignatureCheck::Unreadable;
    }
    if (size == 0) return PL_Minisign_Verify(key, signature, nullptr, 0);
    PL_FileView view;
    if (!view.Map(file, 0, static_cast<std::size_t>(size), PL_FileView::PageSize(), PL_MapAccess::ReadSequential)) {
        return PL_SignatureCheck::Unreadable;
    }
    return PL_Minisign_Verify(key, signature, view.Data(), view.Size());
}

const char* PL_Minisign_CheckText(PL_SignatureCheck check) {
    switch (check) {
        case PL_SignatureCheck::Valid: return "the signature is valid";
        case PL_SignatureCheck::Malformed: return "the signature is not in minisign's format";
        case PL_SignatureCheck::OtherKey: return "the signature was made with another key";
        case PL_SignatureCheck::Invalid: return "the signature does not match the file";
        case PL_SignatureCheck::Unreadable: return "the file cannot be read";
    }
    return "unknown";
}

// ---- the publisher's side ----

PL_MinisignSecretKey::~PL_MinisignSecretKey() { sodium_memzero(secret.data(), secret.size()); }

PL_MinisignPublicKey PL_MinisignSecretKey::PublicKey() const {
    PL_MinisignPublicKey key;
    key.keyId = keyId;
    std::memcpy(key.key.data(), secret.data() + 32, key.key.size());
    return key;
}

bool PL_Minisign_GenerateKey(PL_MinisignSecretKey& key) {
    if (!ready()) return false;
    std::uint8_t publicKey[crypto_sign_PUBLICKEYBYTES];
    crypto_sign_keypair(publicKey, key.secret.data());
    randombytes_buf(key.keyId.data(), key.keyId.size());
    return true;
}

bool PL_Minisign_SecretKeyFile(const PL_MinisignSecretKey& key, std::string_view password, PL_KdfCost cost,
                               std::string& text) {
    if (!ready()) return false;
    SecretKeyBytes file;
    std::memset(file.bytes, 0, sizeof file.bytes);
    std::memcpy(file.bytes, kEd.data(), 2);
    std::memcpy(file.bytes + 2, (password.empty() ? kNoKdf : kScrypt).data(), 2);
    std::memcpy(file.bytes + 4, kBlake2.data(), 2);
    std::uint8_t* keynum = file.Keynum();
    std::memcpy(keynum, key.keyId.data(), kPL_MinisignKeyIdBytes);
    std::memcpy(keynum + kPL_MinisignKeyIdBytes, key.secret.data(), key.secret.size());
    checksum(key.keyId, key.secret, keynum + kPL_MinisignKeyIdBytes + 64);
    if (!password.empty()) {
        const bool sensitive = cost == PL_KdfCost::Sensitive;
        const std::uint64_t opslimit = sensitive ? crypto_pwhash_scryptsalsa208sha256_OPSLIMIT_SENSITIVE
                                                 : crypto_pwhash_scryptsalsa208sha256_OPSLIMIT_INTERACTIVE;
        const std::uint64_t memlimit = sensitive ? crypto_pwhash_scryptsalsa208sha256_MEMLIMIT_SENSITIVE
                                                 : crypto_pwhash_scryptsalsa208sha256_MEMLIMIT_INTERACTIVE;
        randombytes_buf(file.Salt(), kSaltBytes);
        PL_Bytes_WriteLe64(file.Opslimit(), opslimit);
        PL_Bytes_WriteLe64(file.Memlimit(), memlimit);
        std::uint8_t stream[kKeynumBytes];
        if (!deriveStream(password, file.Salt(), opslimit, memlimit, stream)) return false;
        for (std::size_t i = 0; i < kKeynumBytes; ++i) keynum[i] ^= stream[i];
        sodium_memzero(stream, sizeof stream);
    }
    text = std::string(kUntrustedPrefix) +
           (password.empty() ? "minisign secret key" : "minisign encrypted secret key") + "\n" +
           encode(file.bytes, sizeof file.bytes) + "\n";
    return true;
}

bool PL_Minisign_SecretKeyIsEncrypted(std::string_view text) {
    SecretKeyBytes key;
    return ready() && decodeSecretKey(text, key) && key.Kdf() == kScrypt;
}

PL_SecretKeyRead PL_Minisign_ParseSecretKey(std::string_view text, std::string_view password, PL_MinisignSecretKey& key,
                                            std::string* problem) {
    SecretKeyBytes file;
    if (!ready() || !decodeSecretKey(text, file)) {
        fail(problem, "not a minisign secret key file");
        return PL_SecretKeyRead::Malformed;
    }
    std::uint8_t* keynum = file.Keynum();
    if (file.Kdf() == kScrypt) {
        if (password.empty()) {
            fail(problem, "the secret key is encrypted and no password was given");
            return PL_SecretKeyRead::NeedsPassword;
        }
        std::uint8_t stream[kKeynumBytes];
        if (!deriveStream(password, file.Salt(), PL_Bytes_ReadLe64(file.Opslimit()), PL_Bytes_ReadLe64(file.Memlimit()),
                          stream)) {
            fail(problem, "not enough memory to decrypt the secret key");
            return PL_SecretKeyRead::OutOfMemory;
        }
        for (std::size_t i = 0; i < kKeynumBytes; ++i) keynum[i] ^= stream[i];
        sodium_memzero(stream, sizeof stream);
    }
    std::memcpy(key.keyId.data(), keynum, kPL_MinisignKeyIdBytes);
    std::memcpy(key.secret.data(), keynum + kPL_MinisignKeyIdBytes, key.secret.size());
    std::uint8_t expected[32];
    checksum(key.keyId, key.secret, expected);
    // An unencrypted key may carry no checksum at all (minisign -W writes zeros).
    static const std::uint8_t zeros[32] = {};
    const std::uint8_t* stored = keynum + kPL_MinisignKeyIdBytes + 64;
    const bool plainWithoutChecksum = file.Kdf() == kNoKdf && std::memcmp(stored, zeros, 32) == 0;
    if (!plainWithoutChecksum && sodium_memcmp(stored, expected, 32) != 0) {
        sodium_memzero(key.secret.data(), key.secret.size());
        fail(problem,
             file.Kdf() == kScrypt ? "wrong password for the secret key" : "the secret key's checksum is wrong");
        return file.Kdf() == kScrypt ? PL_SecretKeyRead::WrongPassword : PL_SecretKeyRead::Malformed;
    }
    return PL_SecretKeyRead::Read;
}

PL_MinisignSignature PL_Minisign_Sign(const PL_MinisignSecretKey& key, const std::uint8_t* data, std::size_t length,
                                      std::string_view trustedComment) {
    PL_MinisignSignature signature;
    if (!ready()) return signature;
    signature.prehashed = true;
    signature.keyId = key.keyId;
    signature.trustedComment = oneLine(trustedComment);
    static const std::uint8_t nothing = 0;
    std::uint8_t hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, data ? data : &nothing, length, nullptr, 0);
    crypto_sign_detached(signature.signature.data(), nullptr, hash, sizeof hash, key.secret.data());
    const std::vector<std::uint8_t> global = globalMessage(signature);
    crypto_sign_detached(signature.globalSignature.data(), nullptr, global.data(), global.size(), key.secret.data());
    return signature;
}
