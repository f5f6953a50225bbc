// Minisign's formats against the minisign tool itself, run as a black box: its keys and signatures
// (prehashed and legacy) verify here, ours verify with `minisign -V`, and our secret key files sign
// with `minisign -S`. Anything that is not exactly what was signed, or not the format, is refused.
#include <gtest/gtest.h>

#include "patch/selfupdate/minisign.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

// Round trips between this program's signature code and the minisign binary, in both directions.
// The fixture makes two passwordless key pairs and a data file in a temporary folder, and the
// tests pass keys and signatures between the two sides as files there. Signatures checked here go
// through verify(), which parses both texts before looking at the data; lines() and joined() take
// a signature text apart so a test can alter one part and rebuild it. Signature files keep fixed
// names, so each signing must precede the check that reads its result.
const std::string kPassword = "correct horse";

// Runs the tool in the given folder, so file names in args can be relative. With input, a shell
// opens a temporary file as the tool's standard input; `in` must therefore live until runProgram
// returns.
ProgramResult minisign(const std::vector<std::string>& args, const std::string& folder, const std::string& input = "") {
    TempDir in;
    ProgramRun run;
    run.program = "/usr/bin/minisign";
    run.args = args;
    run.workingFolder = folder;
    run.timeout = std::chrono::milliseconds(60000);
    // minisign reads a password from its standard input when that is no terminal.
    if (!input.empty()) {
        run.program = "/bin/sh";
        // After `sh -c script`, the next argument becomes $0 and the rest "$@". The input path
        // thus travels as $0, and the tool's own arguments, appended below, arrive unsplit without
        // any quoting here. The exec lets the tool take the shell's place, so the exit code is the
        // tool's.
        run.args = {"-c", "exec /usr/bin/minisign \"$@\" < \"$0\"", in.write("input", input)};
        run.args.insert(run.args.end(), args.begin(), args.end());
    }
    return runProgram(run);
}

// A view into the string, not a copy: the text has to outlive the use of the pointer.
const std::uint8_t* bytes(const std::string& text) { return reinterpret_cast<const std::uint8_t*>(text.data()); }

// A refused public key is recorded as a test failure but does not stop the function, since gtest's
// fatal assertions cannot be used where a value is returned. A refused signature is an expected
// outcome and comes back as Malformed.
PL_SignatureCheck verify(const std::string& publicKeyText, const std::string& signatureText, const std::string& data) {
    PL_MinisignPublicKey key;
    PL_MinisignSignature signature;
    if (!PL_Minisign_ParsePublicKey(publicKeyText, key)) ADD_FAILURE() << "public key refused: " << publicKeyText;
    if (!PL_Minisign_ParseSignature(signatureText, signature)) return PL_SignatureCheck::Malformed;
    return PL_Minisign_Verify(key, signature, bytes(data), data.size());
}

// Splits at '\n' and drops whatever follows the last one: "a\nb" gives just {"a"}. A '\r' stays in
// its line. For the two-line public key file, element 1 is the key itself.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        out.push_back(text.substr(start, end - start));
    }
    return out;
}

// Undoes lines() for a text that ends in a newline, since each part gets its '\n' back, the last
// one included.
std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const auto& part : parts) text += part + "\n";
    return text;
}

class Minisign : public ::testing::Test {
protected:
    // gtest builds a new fixture for each test, so these keys are never shared between tests. A
    // failed assertion here keeps the test body from running without its files.
    void SetUp() override {
        ASSERT_EQ(minisign({"-G", "-W", "-p", "tool.pub", "-s", "tool.key"}, dir.path()).exitCode, 0);
        ASSERT_EQ(minisign({"-G", "-W", "-p", "other.pub", "-s", "other.key"}, dir.path()).exitCode, 0);
        dir.write("patcher", patcher);
    }
    // Signs the file with the tool's key; extra options such as -l for the legacy form.
    std::string toolSignature(std::vector<std::string> extra = {}) {
        // -x fixes the output name, so a second call replaces the first signature; callers get the
        // text and don't depend on the file staying.
        std::vector<std::string> args{"-S", "-s",       "tool.key", "-m", "patcher", "-x", "patcher.minisig",
                                      "-t", "release 7"};
        args.insert(args.end(), extra.begin(), extra.end());
        const ProgramResult r = minisign(args, dir.path());
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return readFile(dir.file("patcher.minisig"));
    }

    TempDir dir;
    // The literal is split after \x7f because the E that follows would be read as another hex
    // digit. The explicit length keeps the embedded zero byte: 21 written bytes plus the literal's
    // own terminator make 22, and the data is 100022 bytes long.
    const std::string patcher = std::string("\x7f"
                                            "ELF patcher bytes\0\r\n",
                                            22) +
                                std::string(100000, 'x');
};

}  // namespace

TEST_F(Minisign, TheToolsSignaturesVerifyBothFormsAndNothingElse) {
    const std::string publicKey = readFile(dir.file("tool.pub"));
    for (const bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy" : "prehashed");
        const std::string signature =
            toolSignature(legacy ? std::vector<std::string>{"-l"} : std::vector<std::string>{});
        PL_MinisignSignature parsed;
        ASSERT_TRUE(PL_Minisign_ParseSignature(signature, parsed));
        // Without -l the tool signs in the prehashed form, so the flag must be the opposite of
        // `legacy`.
        EXPECT_EQ(parsed.prehashed, !legacy);
        EXPECT_EQ(parsed.trustedComment, "release 7");

        EXPECT_EQ(verify(publicKey, signature, patcher), PL_SignatureCheck::Valid);
        // The key's line alone, as a deployment carries it.
        EXPECT_EQ(verify(lines(publicKey)[1], signature, patcher), PL_SignatureCheck::Valid);
        EXPECT_EQ(verify(publicKey, signature, patcher + "!"), PL_SignatureCheck::Invalid);
        std::string changed = patcher;
        // Turns the 'p' at index 5 into 'q'. The length stays the same, so this covers altered
        // content where the line above covers added data.
        changed[5] ^= 1;
        EXPECT_EQ(verify(publicKey, signature, changed), PL_SignatureCheck::Invalid);
        // Data and signature are both intact here, so the refusal concerns the key alone and has
        // an outcome of its own.
        EXPECT_EQ(verify(readFile(dir.file("other.pub")), signature, patcher), PL_SignatureCheck::OtherKey);

        // The trusted comment is covered by the global signature; the untrusted one is not.
        std::vector<std::string> parts = lines(signature);
        parts[2] = "trusted comment: release 8";
        EXPECT_EQ(verify(publicKey, joined(parts), patcher), PL_SignatureCheck::Invalid);
        // Split afresh, or the altered trusted comment would still be in place and the text would
        // be refused for that.
        parts = lines(signature);
        parts[0] = "untrusted comment: anything at all";
        EXPECT_EQ(verify(publicKey, joined(parts), patcher), PL_SignatureCheck::Valid);
        // Windows line ends are still the format.
        std::string crlf;
        for (const auto& line : lines(signature)) crlf += line + "\r\n";
        EXPECT_EQ(verify(publicKey, crlf, patcher), PL_SignatureCheck::Valid);
    }
}

TEST_F(Minisign, TextsThatAreNotTheFormatAreMalformed) {
    const std::string publicKey = readFile(dir.file("tool.pub"));
    // Four lines: untrusted comment, signature, trusted comment, global signature.
    const std::vector<std::string> good = lines(toolSignature());
    // Another signature line that decodes to the right length: the algorithm bytes say "Xy".
    std::string unknownAlgorithm = good[1];
    // One base64 character holds six bits, so this alters the first decoded byte and leaves the
    // length and the other bytes alone.
    unknownAlgorithm[0] = 'X';
    // Apart from the empty text, the cases spoil one thing in a valid signature, so nothing else
    // can explain the refusal. Cutting four base64 characters off the global signature removes
    // three bytes, leaving 61 of 64 in still valid base64.
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"no untrusted comment", joined({"comment: x", good[1], good[2], good[3]})},
        {"signature line cut", joined({good[0], good[1].substr(0, 40), good[2], good[3]})},
        {"signature line not base64", joined({good[0], std::string(good[1].size(), '*'), good[2], good[3]})},
        {"unknown algorithm", joined({good[0], unknownAlgorithm, good[2], good[3]})},
        {"no trusted comment", joined({good[0], good[1], "comment: x", good[3]})},
        {"control character in the trusted comment", joined({good[0], good[1], "trusted comment: a\x1b[2Jb", good[3]})},
        {"global signature missing", joined({good[0], good[1], good[2]})},
        {"global signature cut", joined({good[0], good[1], good[2], good[3].substr(4)})},
        {"a fifth line", joined({good[0], good[1], good[2], good[3], "more"})},
        {"far too long", joined({good[0], good[1], "trusted comment: " + std::string(9000, 'a'), good[3]})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(verify(publicKey, c.text, patcher), PL_SignatureCheck::Malformed) << c.what;
    }

    PL_MinisignPublicKey key;
    std::string problem;
    // "RWQ=" is valid base64 but decodes to two bytes, 'E' and 'd', far short of a key. The last
    // entry is a secret key's line, which must not pass for a public one.
    for (const std::string& bad :
         {std::string(""), std::string("RWQ="), lines(publicKey)[1] + "A",
          "untrusted comment: x\n" + lines(publicKey)[1] + "\nextra\n", lines(readFile(dir.file("tool.key")))[1]}) {
        EXPECT_FALSE(PL_Minisign_ParsePublicKey(bad, key, &problem)) << bad;
        EXPECT_FALSE(problem.empty());
    }
}

TEST_F(Minisign, OurSignaturesVerifyWithTheTool) {
    PL_MinisignSecretKey secret;
    ASSERT_TRUE(PL_Minisign_GenerateKey(secret));
    dir.write("ours.pub", PL_Minisign_PublicKeyFile(secret.PublicKey()));
    // The tab in the trusted comment is deliberate: unlike the escape character refused above, it
    // has to survive signing and show up in the tool's output.
    const PL_MinisignSignature signature = PL_Minisign_Sign(secret, bytes(patcher), patcher.size(), "file:patcher\tv2");
    // -V is called without -x below, and the tool then looks for the data file's name with
    // .minisig added.
    dir.write("patcher.minisig", PL_Minisign_SignatureFile(signature, "signature from swarmfix-publish"));

    ProgramResult r = minisign({"-V", "-p", "ours.pub", "-m", "patcher"}, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("file:patcher\tv2"), std::string::npos) << r.out;
    r = minisign({"-V", "-P", PL_Minisign_PublicKeyLine(secret.PublicKey()), "-m", "patcher"}, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // The signature file stays as it was; one added space must be enough for the tool to refuse.
    dir.write("patcher", patcher + " ");
    EXPECT_NE(minisign({"-V", "-p", "ours.pub", "-m", "patcher"}, dir.path()).exitCode, 0);
}

TEST_F(Minisign, SecretKeyFilesAreTheToolsFormatEncryptedOrNot) {
    PL_MinisignSecretKey secret;
    ASSERT_TRUE(PL_Minisign_GenerateKey(secret));
    const std::string publicKey = PL_Minisign_PublicKeyFile(secret.PublicKey());
    for (const std::string& password : {std::string(), kPassword}) {
        SCOPED_TRACE(password.empty() ? "plain" : "encrypted");
        std::string text;
        ASSERT_TRUE(PL_Minisign_SecretKeyFile(secret, password, PL_KdfCost::Interactive, text));
        EXPECT_EQ(PL_Minisign_SecretKeyIsEncrypted(text), !password.empty());
        dir.write("ours.key", text);

        // The tool signs with our file, so it reads our layout, derives the same stream and agrees on
        // the checksum; its signature then verifies here with the public key.
        const ProgramResult r = minisign({"-S", "-s", "ours.key", "-m", "patcher", "-x", "by-tool.minisig"}, dir.path(),
                                         password.empty() ? "" : password + "\n");
        // Fatal, because the second round would otherwise go on to read the by-tool.minisig left
        // by the first.
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(verify(publicKey, readFile(dir.file("by-tool.minisig")), patcher), PL_SignatureCheck::Valid);

        PL_MinisignSecretKey read;
        EXPECT_EQ(PL_Minisign_ParseSecretKey(text, password, read), PL_SecretKeyRead::Read);
        EXPECT_EQ(read.secret, secret.secret);
        EXPECT_EQ(read.keyId, secret.keyId);
    }
    std::string encrypted;
    ASSERT_TRUE(PL_Minisign_SecretKeyFile(secret, kPassword, PL_KdfCost::Interactive, encrypted));
    PL_MinisignSecretKey read;
    // A missing password and a wrong one are told apart, so a caller can tell when to ask for one.
    EXPECT_EQ(PL_Minisign_ParseSecretKey(encrypted, "", read), PL_SecretKeyRead::NeedsPassword);
    EXPECT_EQ(PL_Minisign_ParseSecretKey(encrypted, "wrong", read), PL_SecretKeyRead::WrongPassword);
    EXPECT_EQ(PL_Minisign_ParseSecretKey("untrusted comment: x\nRWQ=\n", "", read), PL_SecretKeyRead::Malformed);

    // A key the tool made without a password (it writes no checksum) signs here, and the tool verifies.
    ASSERT_EQ(PL_Minisign_ParseSecretKey(readFile(dir.file("tool.key")), "", read), PL_SecretKeyRead::Read);
    // `read` holds the tool's own secret key by now, which is why tool.pub is the key to verify
    // with.
    const PL_MinisignSignature signature = PL_Minisign_Sign(read, bytes(patcher), patcher.size(), "t");
    dir.write("patcher.minisig", PL_Minisign_SignatureFile(signature, "u"));
    EXPECT_EQ(minisign({"-V", "-p", "tool.pub", "-m", "patcher"}, dir.path()).exitCode, 0);
}
