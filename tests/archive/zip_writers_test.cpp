// Archives from writers other than the test's own builder: python's zipfile appending to a program
// file (offsets counted from the file's start), the zip tool with and without its offset adjustment
// (folder entries included), and unzip checking the builder's output. The tools are installed by the
// setup script; a test skips only when its tool is missing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>

#include "archive/sfx_zip_reader.h"
#include "support/random_bytes.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "zip_builder.h"

namespace {

std::string findTool(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    for (size_t start = 0; start <= folders.size();) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const std::string candidate = folders.substr(start, end - start) + "/" + name;
        if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return {};
}

ProgramResult runTool(const std::string& tool, std::vector<std::string> args, const std::string& folder = "") {
    ProgramRun run;
    run.program = tool;
    run.args = std::move(args);
    run.workingFolder = folder;
    return runProgram(run);
}

#define REQUIRE_TOOL(variable, name)             \
    const std::string variable = findTool(name); \
    if (variable.empty()) GTEST_SKIP() << name << " is not installed"

const std::string kProgram = randomBytes(12000, 3);
const std::string kSettings = "<urls local=\"patch.cfg\">" + std::string(4000, ' ') + "</urls>";
const std::string kImage = randomBytes(20000, 4);
const std::string kUmlautName = "p\xC3\xA4"
                                "ck.txt";

// Every stored file is found by its name, and by the name with the other separator, and reads back as
// written; folder entries answer to no name.
void expectReadsBack(PL_SfxZipReader& reader, const std::vector<std::pair<std::string, std::string>>& files) {
    for (const auto& [name, contents] : files) {
        const int index = reader.Find(name);
        ASSERT_GE(index, 0) << name;
        std::string other = name;
        for (char& c : other) c = c == '/' ? '\\' : (c == '\\' ? '/' : c);
        EXPECT_EQ(reader.Find(other), index) << other;
        EXPECT_EQ(reader.GetSize(index), contents.size()) << name;
        std::string out;
        EXPECT_TRUE(reader.ExtractToString(index, out)) << name;
        EXPECT_TRUE(out == contents) << name << ": " << out.size() << " bytes read, " << contents.size() << " written";
    }
}

class LocaleC {
public:
    LocaleC() : m_saved(std::setlocale(LC_ALL, nullptr)) { std::setlocale(LC_ALL, "C"); }
    ~LocaleC() { std::setlocale(LC_ALL, m_saved.c_str()); }

private:
    std::string m_saved;
};

// Appends an archive to the file named first; then (arcname, source file, "stored" | "deflated")
// triples. Arcnames ending in "/" become folder entries. The archive carries a comment.
constexpr const char* kPythonAppend = R"(
import sys, zipfile
target, rest = sys.argv[1], sys.argv[2:]
with zipfile.ZipFile(target, "a") as archive:
    for i in range(0, len(rest), 3):
        name, source, method = rest[i], rest[i + 1], rest[i + 2]
        info = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
        info.compress_type = zipfile.ZIP_DEFLATED if method == "deflated" else zipfile.ZIP_STORED
        data = b"" if name.endswith("/") else open(source, "rb").read()
        archive.writestr(info, data)
    archive.comment = b"swarmfix deployment " + b"c" * 300
)";

}  // namespace

TEST(ZipWriters, PythonZipfileAppendedToAProgramCountsOffsetsFromTheFileStart) {
    REQUIRE_TOOL(python, "python3");
    TempDir dir;
    const std::string exe = dir.write("patcher", kProgram);
    dir.write("settings", kSettings);
    dir.write("image", kImage);
    dir.write("umlaut", "umlaut text");
    const ProgramResult result =
        runTool(python, {"-c", kPythonAppend, exe, "Swarmfix.url.xml", dir.file("settings"), "deflated", "skin/", "",
                         "stored", "skin/skin.xml", dir.file("settings"), "stored", "skin\\bg.png", dir.file("image"),
                         "deflated", kUmlautName, dir.file("umlaut"), "deflated"});
    ASSERT_EQ(result.exitCode, 0) << result.err;

    const LocaleC locale;
    PL_SfxZipReader reader;
    ASSERT_TRUE(reader.Open(exe));
    EXPECT_EQ(reader.BaseOffset(), 0);
    EXPECT_EQ(reader.GetCount(), 5);
    expectReadsBack(reader, {{"Swarmfix.url.xml", kSettings},
                             {"skin/skin.xml", kSettings},
                             {"skin/bg.png", kImage},
                             {kUmlautName, "umlaut text"}});
    EXPECT_EQ(reader.Find("skin/"), -1);
}

TEST(ZipWriters, ZipToolArchivesWithFolderEntriesBeforeAndAfterOffsetAdjustment) {
    REQUIRE_TOOL(zip, "zip");
    TempDir dir;
    dir.write("files/Swarmfix.url.xml", kSettings);
    dir.write("files/lang/en.xml", kSettings + "en");
    dir.write("files/skin/img/bg.png", kImage);
    dir.write("files/" + kUmlautName, "umlaut text");
    // Recursive and without -D: every folder gets its own entry, listed before the files inside it.
    ProgramResult result = runTool(zip, {"-r", "-q", "-X", dir.file("deploy.zip"), "."}, dir.file("files"));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string archive = readFile(dir.file("deploy.zip"));
    const std::string appended = dir.write("appended", kProgram + archive);
    const std::string adjusted = dir.write("adjusted", kProgram + archive);
    result = runTool(zip, {"-A", "-q", adjusted});
    ASSERT_EQ(result.exitCode, 0) << result.err;

    const LocaleC locale;
    struct Case {
        std::string path;
        std::int64_t base;
    } cases[] = {{appended, static_cast<std::int64_t>(kProgram.size())}, {adjusted, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        PL_SfxZipReader reader;
        ASSERT_TRUE(reader.Open(c.path));
        EXPECT_EQ(reader.BaseOffset(), c.base);
        EXPECT_EQ(reader.GetCount(), 7);  // four files and the folders lang/, skin/, skin/img/
        expectReadsBack(reader, {{"Swarmfix.url.xml", kSettings},
                                 {"lang/en.xml", kSettings + "en"},
                                 {"skin/img/bg.png", kImage},
                                 {kUmlautName, "umlaut text"}});
        for (const char* folder : {"lang/", "skin/", "skin/img/", "lang/missing.xml"}) {
            EXPECT_EQ(reader.Find(folder), -1) << folder;
        }
    }
}

// The builder the other tests shape their damaged archives with makes archives another reader accepts.
TEST(ZipWriters, TheTestBuilderSatisfiesUnzip) {
    REQUIRE_TOOL(unzip, "unzip");
    TempDir dir;
    const std::string path = dir.write(
        "built.zip",
        buildZip({{"a.txt", kSettings, 8}, {"dir/b.bin", kImage, 0}, {"c.txt", kSettings, 8, true}}, "a comment")
            .bytes);
    const ProgramResult result = runTool(unzip, {"-tq", path});
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
}
