#include <gtest/gtest.h>

#include <random>

#include "archive/sfx_zip_reader.h"
#include "support/random_bytes.h"
#include "support/temp_dir.h"
#include "zip_builder.h"

namespace {


const std::string kProgram = randomBytes(10000, 7);  // stands in for the executable's own bytes
const std::string kText = std::string(3000, 'a') + "skin text";

std::vector<ZipEntrySpec> sampleEntries() {
    return {{"Swarmfix.url.xml", "<urls/>", 0}, {"skin.xml", kText, 8}, {"img/bg.png", randomBytes(5000, 9), 0}};
}

std::string extract(PL_SfxZipReader& reader, int index) {
    std::string out;
    return reader.ExtractToString(index, out) ? out : std::string("<failed>");
}

}  // namespace

TEST(SfxZipReader, ReadsStoredAndDeflatedEntriesAfterTheProgram) {
    TempDir dir;
    const std::string exe = dir.write("game-patcher", kProgram + buildZip(sampleEntries()).bytes);
    PL_SfxZipReader reader;
    ASSERT_TRUE(reader.Open(exe));
    EXPECT_EQ(reader.BaseOffset(), static_cast<std::int64_t>(kProgram.size()));
    EXPECT_EQ(reader.GetCount(), 3);
    for (const ZipEntrySpec& e : sampleEntries()) {
        const int index = reader.Find(e.name);
        ASSERT_GE(index, 0) << e.name;
        EXPECT_EQ(reader.GetSize(index), e.data.size());
        EXPECT_EQ(extract(reader, index), e.data) << e.name;
        std::string buffer(e.data.size(), '\0');
        EXPECT_TRUE(reader.Extract(index, buffer.data()));
        EXPECT_EQ(buffer, e.data);
    }
    EXPECT_EQ(reader.GetSize(99), 0u);
    EXPECT_FALSE(reader.Extract(-1, nullptr));
    reader.Close();
    EXPECT_EQ(reader.GetSize(0), 0u);
}

TEST(SfxZipReader, NameMatchingIgnoresCaseAndComparesTheStoredLength) {
    TempDir dir;
    const std::string exe = dir.write("p", kProgram + buildZip(sampleEntries()).bytes);
    PL_SfxZipReader reader;
    ASSERT_TRUE(reader.Open(exe));
    EXPECT_EQ(reader.Find("SKIN.XML"), 1);
    EXPECT_EQ(reader.Find("skin.xml.bak"), 1);  // begins with the stored name
    EXPECT_EQ(reader.Find("skin.xm"), -1);
    EXPECT_EQ(reader.Find("IMG/BG.PNG"), 2);
    EXPECT_EQ(reader.Find("missing"), -1);
}

TEST(SfxZipReader, FindsTheEndRecordBehindAComment) {
    TempDir dir;
    for (size_t commentSize : {1u, 1020u, 1021u, 1022u, 1023u, 1024u, 1025u, 4096u, 65000u}) {
        const std::string exe = dir.write("p", kProgram + buildZip(sampleEntries(), std::string(commentSize, 'c')).bytes);
        PL_SfxZipReader reader;
        ASSERT_TRUE(reader.Open(exe)) << commentSize;
        EXPECT_EQ(extract(reader, reader.Find("skin.xml")), kText) << commentSize;
    }
}

TEST(SfxZipReader, FilesWithoutAnArchiveAreRefused) {
    TempDir dir;
    PL_SfxZipReader reader;
    for (const std::string& contents : {std::string(), std::string("PK"), kProgram, std::string(100, '\0')}) {
        EXPECT_FALSE(reader.Open(dir.write("plain", contents))) << contents.size();
    }
    EXPECT_FALSE(reader.Open(dir.file("missing")));
    // The signature at the very first byte of the file does not count.
    EXPECT_FALSE(reader.Open(dir.write("lead", std::string("PK\x05\x06", 4) + std::string(100, 'x'))));
}

TEST(SfxZipReader, EntriesThatCannotBeExtracted) {
    TempDir dir;
    const std::string exe = dir.write(
        "p", kProgram + buildZip({{"streamed.txt", kText, 8, true}, {"empty.txt", "", 0}, {"odd.bin", "abc", 12}}).bytes);
    PL_SfxZipReader reader;
    ASSERT_TRUE(reader.Open(exe));
    EXPECT_EQ(extract(reader, 0), "<failed>");  // sizes in a data descriptor
    EXPECT_EQ(extract(reader, 1), "<failed>");  // an empty stored file
    EXPECT_EQ(extract(reader, 2), "<failed>");  // unknown method
}

// Damaged or lying archives: every case must fail cleanly (ASan watches the reads and writes).
TEST(SfxZipReader, LyingDirectoriesAndHeadersFailCleanly) {
    const BuiltZip good = buildZip(sampleEntries());
    const size_t end = kProgram.size() + good.endOffset;
    const size_t skinCentral = kProgram.size() + good.centralOffsets[1];
    const size_t skinLocal = kProgram.size() + good.localOffsets[1];
    struct Case {
        const char* name;
        size_t at;
        std::uint32_t value;
        bool opens;
    } cases[] = {
        {"directory larger than the file", end + 12, 0x7FFFFFFF, false},
        {"directory offset beyond the end record", end + 16, 0x7FFFFFF0, false},
        {"more entries than the directory holds", end + 8, 0x00FF00FF, false},
        {"name length running past the directory", skinCentral + 28, 0xFFFF, false},
        {"local header offset beyond the file", skinCentral + 42, 0x7FFFFFF0, true},
        {"huge announced size", skinCentral + 24, 0xFFFFFFF0, true},
        {"compressed size beyond the file", skinLocal + 18, 0x7FFFFFF0, true},
        {"larger size than the stream gives", skinCentral + 24, static_cast<std::uint32_t>(kText.size() + 1), true},
        {"local extra length beyond the file", skinLocal + 28, 0xFFFF, true},
        {"local signature broken", skinLocal, 0x01020304, true},
    };
    TempDir dir;
    for (const Case& c : cases) {
        std::string bytes = kProgram + good.bytes;
        if (c.at + 4 <= bytes.size() && (c.at == skinCentral + 28 || c.at == skinLocal + 28)) {
            bytes[c.at] = '\xFF';
            bytes[c.at + 1] = '\xFF';
        } else {
            set32(bytes, c.at, c.value);
        }
        PL_SfxZipReader reader;
        ASSERT_EQ(reader.Open(dir.write("p", bytes)), c.opens) << c.name;
        if (c.opens) {
            EXPECT_EQ(extract(reader, reader.Find("skin.xml")), "<failed>") << c.name;
            EXPECT_EQ(extract(reader, reader.Find("Swarmfix.url.xml")), "<urls/>") << c.name;
        }
    }
}

TEST(SfxZipReader, TruncatedDeflateStreamFails) {
    BuiltZip zip = buildZip({{"a.txt", randomBytes(2000, 1) + kText, 8}});
    // Cut the deflated data short by shifting the directory over its tail, keeping the records valid.
    TempDir dir;
    std::string bytes = zip.bytes;
    const size_t dataStart = zip.localOffsets[0] + 30 + 5;
    const std::string tail = bytes.substr(zip.centralOffsets[0]);
    bytes = bytes.substr(0, dataStart + 100) + tail;
    const std::uint32_t shift = static_cast<std::uint32_t>(zip.centralOffsets[0] - (dataStart + 100));
    const size_t end = bytes.size() - 22;
    set32(bytes, end + 16, static_cast<std::uint32_t>(zip.centralOffsets[0]) - shift);
    set32(bytes, zip.localOffsets[0] + 18, 100);
    PL_SfxZipReader reader;
    ASSERT_TRUE(reader.Open(dir.write("p", bytes)));
    EXPECT_EQ(extract(reader, 0), "<failed>");
}
