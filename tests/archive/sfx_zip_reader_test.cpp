#include <gtest/gtest.h>

#include <clocale>
#include <random>

#include "archive/sfx_zip_reader.h"
#include "support/random_bytes.h"
#include "support/temp_dir.h"
#include "zip_builder.h"

namespace {

const std::string kProgram = randomBytes(10000, 7);  // stands in for the executable's own bytes
const std::string kText = std::string(3000, 'a') + "skin text";

// The last number is the ZIP method, 0 for stored and 8 for deflated. Tests rely on the order:
// skin.xml is index 1, and the damage cases use its offsets.
std::vector<ZipEntrySpec> sampleEntries() {
    return {{"Swarmfix.url.xml", "<urls/>", 0}, {"skin.xml", kText, 8}, {"img/bg.png", randomBytes(5000, 9), 0}};
}

// A failure becomes a text that none of the entries holds, so one comparison covers both the
// outcome and the contents.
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
    // Offsets in the archive count from its own first byte. The reader has to find where that
    // lies, here after 10000 program bytes, and add it.
    EXPECT_EQ(reader.BaseOffset(), static_cast<std::int64_t>(kProgram.size()));
    EXPECT_EQ(reader.GetCount(), 3);
    for (const ZipEntrySpec& e : sampleEntries()) {
        const int index = reader.Find(e.name);
        ASSERT_GE(index, 0) << e.name;
        EXPECT_EQ(reader.GetSize(index), e.data.size());
        EXPECT_EQ(extract(reader, index), e.data) << e.name;
        // Extract() takes no size, so the caller must provide GetSize() bytes first.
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
    // The comparison runs over the stored name's eight characters, so a longer wanted name can
    // match but one that is a character short cannot.
    EXPECT_EQ(reader.Find("skin.xm"), -1);
    EXPECT_EQ(reader.Find("IMG/BG.PNG"), 2);
    EXPECT_EQ(reader.Find("missing"), -1);
}

// Stored names are UTF-8 as the program's own texts are; the process locale plays no part.
TEST(SfxZipReader, FindComparesUtf8NamesWhateverTheLocale) {
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "C");
    TempDir dir;
    const std::string exe = dir.write("p", kProgram + buildZip({{"p\xC3\xA4"
                                                                 "ck.txt",
                                                                 "umlaut", 0},
                                                                {"p", "short", 0},
                                                                {"\xE4\xB8\xAD.xml", "han", 0}})
                                                          .bytes);
    PL_SfxZipReader reader;
    ASSERT_TRUE(reader.Open(exe));
    struct Case {
        const char* wanted;
        int index;
    } cases[] = {
        {"p\xC3\xA4"
         "ck.txt",
         0},
        {"P\xC3\xA4"
         "CK.TXT",
         0},  // ASCII letters fold
        {"p\xC3\x84"
         "ck.txt",
         1},  // other letters compare exactly, so only the prefix rule's "p" matches
        {"\xE4\xB8\xAD.xml", 2},
        {"\xE4\xB8\xAE.xml", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(reader.Find(c.wanted), c.index) << c.wanted;
    }
    std::setlocale(LC_ALL, saved.c_str());
}

// Writers without a "no folder entries" option list "lang/" before "lang/en.xml"; by the prefix rule
// the folder would answer for every file inside it. An empty stored name would answer for every name.
TEST(SfxZipReader, FolderEntriesAndEmptyNamesNeverMatch) {
    TempDir dir;
    const std::string exe = dir.write("p", kProgram + buildZip({{"", "nameless", 0},
                                                                {"lang/", "", 0},
                                                                {"lang\\old\\", "", 0},
                                                                {"lang/en.xml", kText, 8},
                                                                {"lang\\old\\de.xml", "alt", 0}})
                                                          .bytes);
    PL_SfxZipReader reader;
    ASSERT_TRUE(reader.Open(exe));
    EXPECT_EQ(reader.Find("lang/en.xml"), 3);
    EXPECT_EQ(extract(reader, reader.Find("lang/en.xml")), kText);
    EXPECT_EQ(reader.Find("lang/old/de.xml"), 4);
    for (const char* folder : {"lang/", "lang", "lang/old/", "lang/x.xml", "", "other.xml"}) {
        EXPECT_EQ(reader.Find(folder), -1) << folder;
    }
}

// A name written on Windows ("lang\en.xml") and one written here ("lang/en.xml") name the same entry,
// whichever of the two the archive's writer stored.
TEST(SfxZipReader, SlashAndBackslashMatchEachOther) {
    TempDir dir;
    const std::string exe = dir.write(
        "p",
        kProgram + buildZip({{"lang\\en.xml", "windows writer", 0}, {"skin/img/bg.png", "posix writer", 0}}).bytes);
    PL_SfxZipReader reader;
    ASSERT_TRUE(reader.Open(exe));
    for (const char* wanted : {"lang\\en.xml", "lang/en.xml", "LANG/EN.XML"}) {
        EXPECT_EQ(reader.Find(wanted), 0) << wanted;
    }
    for (const char* wanted : {"skin/img/bg.png", "skin\\img\\bg.png", "skin\\img/bg.png"}) {
        EXPECT_EQ(reader.Find(wanted), 1) << wanted;
    }
    EXPECT_EQ(reader.Find("lang.en.xml"), -1);
}

TEST(SfxZipReader, FindsTheEndRecordBehindAComment) {
    TempDir dir;
    for (size_t commentSize : {1u, 1020u, 1021u, 1022u, 1023u, 1024u, 1025u, 4096u, 65000u}) {
        const std::string exe =
            dir.write("p", kProgram + buildZip(sampleEntries(), std::string(commentSize, 'c')).bytes);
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
        "p",
        kProgram + buildZip({{"streamed.txt", kText, 8, true}, {"empty.txt", "", 0}, {"odd.bin", "abc", 12}}).bytes);
    PL_SfxZipReader reader;
    ASSERT_TRUE(reader.Open(exe));
    EXPECT_EQ(extract(reader, 0), "<failed>");  // sizes in a data descriptor
    EXPECT_EQ(extract(reader, 1), "<failed>");  // an empty stored file
    EXPECT_EQ(extract(reader, 2), "<failed>");  // unknown method
}

// Damaged or lying archives: every case must fail cleanly (ASan watches the reads and writes).
TEST(SfxZipReader, LyingDirectoriesAndHeadersFailCleanly) {
    const BuiltZip good = buildZip(sampleEntries());
    // The builder's offsets count from the start of the archive, so the program's length is added
    // to reach the byte in the file.
    const size_t end = kProgram.size() + good.endOffset;
    const size_t skinCentral = kProgram.size() + good.centralOffsets[1];
    const size_t skinLocal = kProgram.size() + good.localOffsets[1];
    struct Case {
        const char* name;
        size_t at;
        std::uint32_t value;
        // False where Open() itself must notice the damage, in the end record or the directory's
        // structure; true where the entry fails only when extracted.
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
        // These length fields have two bytes. set32 would also overwrite the next two, which are
        // the extra length in the directory and the start of the name in the local header.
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
            // Damage to skin.xml must not spread: the first entry still reads.
            EXPECT_EQ(extract(reader, reader.Find("Swarmfix.url.xml")), "<urls/>") << c.name;
        }
    }
}

TEST(SfxZipReader, TruncatedDeflateStreamFails) {
    BuiltZip zip = buildZip({{"a.txt", randomBytes(2000, 1) + kText, 8}});
    // Cut the deflated data short by shifting the directory over its tail, keeping the records valid.
    TempDir dir;
    std::string bytes = zip.bytes;
    // The local header has 30 fixed bytes, followed by the five of "a.txt".
    const size_t dataStart = zip.localOffsets[0] + 30 + 5;
    const std::string tail = bytes.substr(zip.centralOffsets[0]);
    bytes = bytes.substr(0, dataStart + 100) + tail;
    // The number of bytes cut out. The directory now starts right after the 100 kept bytes, so its
    // offset in the end record drops by the same amount.
    const std::uint32_t shift = static_cast<std::uint32_t>(zip.centralOffsets[0] - (dataStart + 100));
    const size_t end = bytes.size() - 22;
    set32(bytes, end + 16, static_cast<std::uint32_t>(zip.centralOffsets[0]) - shift);
    // The local compressed size must say 100 as well, or the entry could be refused for its length
    // before the cut stream is ever inflated.
    set32(bytes, zip.localOffsets[0] + 18, 100);
    PL_SfxZipReader reader;
    ASSERT_TRUE(reader.Open(dir.write("p", bytes)));
    EXPECT_EQ(extract(reader, 0), "<failed>");
}
