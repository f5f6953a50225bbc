// swarmfix-publish --patcher, --sign and --make-key: the new patcher lands packed beside the release
// with its signature, the document announces it, keys are made safely, and every refusal comes before
// anything is written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tinyxml2.h>

#include <filesystem>

#include "base/crc32.h"
#include "base/message_list.h"
#include "patch/crc/crc_entry.h"
#include "patch/crc/lz_object.h"
#include "patch/selfupdate/minisign.h"
#include "platform/file_replace.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

const std::string kBaseUrl = "http://127.0.0.1:1/game";

ProgramResult publishTool(const std::vector<std::string>& args, std::map<std::string, std::string> env = {}) {
    // In a session of its own: no controlling terminal to ask a password on, even when the tests run on one.
    ProgramRun run;
    run.program = "/usr/bin/setsid";
    run.args = {"-w", buildBinDir() + "/swarmfix-publish"};
    run.args.insert(run.args.end(), args.begin(), args.end());
    run.setEnv = std::move(env);
    run.unsetEnv = {"SWARMFIX_KEY_PASSWORD"};
    for (const auto& [name, value] : run.setEnv) std::erase(run.unsetEnv, name);
    run.timeout = std::chrono::milliseconds(60000);
    return runProgram(run);
}

// The root attribute of the document, or "<absent>".
std::string rootAttribute(const std::string& document, const char* name) {
    tinyxml2::XMLDocument xml;
    if (xml.LoadFile(document.c_str()) != tinyxml2::XML_SUCCESS) return "<no document>";
    const char* value = xml.RootElement()->Attribute(name);
    return value ? value : "<absent>";
}

std::string unpacked(const std::string& objectPath, std::uint32_t crc, std::uint32_t size) {
    TempDir out;
    PL_CrcEntry entry;
    entry.name = "patcher";
    entry.crc = crc;
    entry.size = size;
    PL_MessageList list;
    if (!PL_LzObject_InstallFile(objectPath, out.file("patcher"), entry, PL_Durability::Deferred, &list)) {
        return "<does not unpack: " + list.GetText() + ">";
    }
    return readFile(out.file("patcher"));
}

class PublishPatcher : public ::testing::Test {
protected:
    void SetUp() override {
        gameDir.write("data.txt", "game data");
        patcherBytes = "\x7f"
                       "ELF" +
                       std::string(50000, 'p');
        patcher = staging.write("MyPatcher", patcherBytes);
    }
    std::vector<std::string> args(std::vector<std::string> options) {
        options.insert(options.end(), {gameDir.path(), out.path(), "v3", kBaseUrl});
        return options;
    }
    std::string object() const { return out.file("v3/patcher/MyPatcher.lz"); }

    TempDir gameDir, out, staging, keys;
    std::string patcherBytes, patcher;
};

}  // namespace

TEST_F(PublishPatcher, ThePatcherIsPackedSignedAndAnnounced) {
    ASSERT_EQ(publishTool({"--make-key", keys.file("release.key"), "--no-password"}).exitCode, 0);
    const ProgramResult r = publishTool(args({"--patcher", patcher, "--sign", keys.file("release.key")}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::uint32_t crc = PL_Crc32(patcherBytes.data(), patcherBytes.size());
    EXPECT_EQ(unpacked(object(), crc, static_cast<std::uint32_t>(patcherBytes.size())), patcherBytes);

    const std::string document = out.file("patch.xml");
    char crcText[9];
    std::snprintf(crcText, sizeof crcText, "%08x", crc);
    EXPECT_EQ(rootAttribute(document, "new_patcher_url"), kBaseUrl + "/v3/patcher/MyPatcher.lz");
    EXPECT_EQ(rootAttribute(document, "new_patcher_crc32"), crcText);
    EXPECT_EQ(rootAttribute(document, "cur_patcher_path"), "MyPatcher");
    EXPECT_EQ(rootAttribute(document, "new_patcher_path"), "MyPatcher.new");

    // The signature covers the patcher's own bytes, not the packed object.
    PL_MinisignPublicKey key;
    ASSERT_TRUE(PL_Minisign_ParsePublicKey(readFile(keys.file("release.pub")), key));
    PL_MinisignSignature signature;
    ASSERT_TRUE(PL_Minisign_ParseSignature(readFile(object() + ".minisig"), signature));
    EXPECT_EQ(PL_Minisign_VerifyFile(key, signature, patcher), PL_SignatureCheck::Valid);
    EXPECT_NE(signature.trustedComment.find("file:MyPatcher"), std::string::npos) << signature.trustedComment;

    // A later release keeps the paths a publisher chose, and an unsigned one leaves no stale signature.
    tinyxml2::XMLDocument xml;
    ASSERT_EQ(xml.LoadFile(document.c_str()), tinyxml2::XML_SUCCESS);
    xml.RootElement()->SetAttribute("cur_patcher_path", "bin/Launcher");
    xml.RootElement()->SetAttribute("new_patcher_path", "temp/Launcher.new");
    ASSERT_EQ(xml.SaveFile(document.c_str()), tinyxml2::XML_SUCCESS);
    // The same version again: a served version is only published again with --force.
    ASSERT_EQ(publishTool(args({"--patcher", patcher})).exitCode, 1);
    ASSERT_EQ(publishTool(args({"--force", "--patcher", patcher})).exitCode, 0);
    EXPECT_EQ(rootAttribute(document, "cur_patcher_path"), "bin/Launcher");
    EXPECT_EQ(rootAttribute(document, "new_patcher_path"), "temp/Launcher.new");
    EXPECT_FALSE(fs::exists(object() + ".minisig"));
}

TEST_F(PublishPatcher, KeysAreMadeOnceAndAPasswordProtectsTheSecretOne) {
    const std::map<std::string, std::string> password{{"SWARMFIX_KEY_PASSWORD", "s3cret"},
                                                      {"SWARMFIX_KEY_KDF", "interactive"}};
    const ProgramResult made = publishTool({"--make-key", keys.file("release.key")}, password);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    PL_MinisignPublicKey key;
    ASSERT_TRUE(PL_Minisign_ParsePublicKey(readFile(keys.file("release.pub")), key));
    EXPECT_NE(made.out.find("updatePublicKey=\"" + PL_Minisign_PublicKeyLine(key) + "\""), std::string::npos)
        << made.out;
    EXPECT_TRUE(PL_Minisign_SecretKeyIsEncrypted(readFile(keys.file("release.key"))));
    EXPECT_EQ(fs::status(keys.file("release.key")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // Never over an existing key; no password on no terminal is refused.
    const std::string secret = readFile(keys.file("release.key"));
    EXPECT_EQ(publishTool({"--make-key", keys.file("release.key")}, password).exitCode, 1);
    EXPECT_EQ(readFile(keys.file("release.key")), secret);
    const ProgramResult noPassword = publishTool({"--make-key", keys.file("other.key")});
    EXPECT_EQ(noPassword.exitCode, 1);
    EXPECT_NE(noPassword.err.find("SWARMFIX_KEY_PASSWORD"), std::string::npos) << noPassword.err;
    EXPECT_FALSE(fs::exists(keys.file("other.key")));

    // Signing needs the password; a wrong or missing one stops the run before anything is written.
    for (const std::map<std::string, std::string>& env :
         {std::map<std::string, std::string>{},
          std::map<std::string, std::string>{{"SWARMFIX_KEY_PASSWORD", "wrong"}}}) {
        const ProgramResult r = publishTool(args({"--patcher", patcher, "--sign", keys.file("release.key")}), env);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(fs::is_empty(out.path())) << r.err;
    }
    const ProgramResult r = publishTool(args({"--patcher", patcher, "--sign", keys.file("release.key")}), password);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    PL_MinisignSignature signature;
    ASSERT_TRUE(PL_Minisign_ParseSignature(readFile(object() + ".minisig"), signature));
    EXPECT_EQ(PL_Minisign_VerifyFile(key, signature, patcher), PL_SignatureCheck::Valid);
}

TEST_F(PublishPatcher, RefusalsWriteNothing) {
    gameDir.write("patcher/MyPatcher", "a game file whose object would take the patcher's place");
    const struct {
        const char* what;
        std::vector<std::string> options;
    } cases[] = {
        {"a game file where the patcher goes", {"--patcher", patcher}},
        {"no such patcher", {"--patcher", staging.file("missing")}},
        {"a signature without a patcher", {"--sign", keys.file("release.key")}},
        {"no such key", {"--patcher", staging.file("MyPatcher"), "--sign", keys.file("missing.key")}},
    };
    for (const auto& c : cases) {
        const ProgramResult r = publishTool(args(c.options));
        EXPECT_EQ(r.exitCode, 1) << c.what << ": " << r.out;
        EXPECT_NE(r.err.find("nothing was listed"), std::string::npos) << c.what << ": " << r.err;
        EXPECT_FALSE(fs::exists(out.file("patch.xml"))) << c.what;
        EXPECT_FALSE(fs::exists(out.file("v3/crclist"))) << c.what;
    }
}
