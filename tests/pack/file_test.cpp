// The library's files: bounded mappings, the text line splitter, the pack log.
#include <cstring>

#include "base/environment.h"
#include "pack/file_base.h"
#include "pack/mapped_file.h"
#include "pack/memory_text_file_loader.h"
#include "pack_test_support.h"

using CFileTest = CPackTest;

TEST_F(CFileTest, MapChecksBoundsAndAlignsViewsToTheGranularity) {
    std::vector<std::uint8_t> bytes(70005);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 31);
    }
    WriteFile(Path("f.bin"), bytes);
    // The program's granularity, as a system with 64 KiB granularity has it.
    PL_Environment environment;
    environment.SetAllocationGranularity(65536);
    ASSERT_EQ(CMappedFile::AllocationGranularity(), 65536u);

    CMappedFile file;
    const std::uint8_t* data = nullptr;
    EXPECT_FALSE(file.Create(Path("f.bin"), &data, 70000, 10)) << "offset + length past the end";
    EXPECT_FALSE(file.Map(&data, 70006, 0));

    ASSERT_TRUE(file.Create(Path("f.bin"), &data, 70000, 5));
    EXPECT_EQ(file.ViewOffset(), 4464u);
    EXPECT_EQ(file.Size(), 5u);
    EXPECT_EQ(0, std::memcmp(data, bytes.data() + 70000, 5));

    ASSERT_TRUE(file.Map(&data, 0, 0)) << "length 0 maps the whole file";
    EXPECT_EQ(file.Size(), bytes.size());
    EXPECT_EQ(0, std::memcmp(data, bytes.data(), bytes.size()));
    EXPECT_FALSE(file.Map(&data, 10, 0)) << "the whole file from a later offset does not fit";
}

TEST_F(CFileTest, MappingAnEmptyOrMissingFile) {
    WriteFile(Path("empty"), {});
    CMappedFile file;
    const std::uint8_t* data = nullptr;
    ASSERT_TRUE(file.Create(Path("empty"), &data));
    EXPECT_EQ(file.Size(), 0u);
    EXPECT_FALSE(file.Create(Path("missing"), &data));
}

TEST_F(CFileTest, AppendAndDestroyOwnTheirBytes) {
    CMappedFile file;
    const char first[] = "abc";
    file.SetData(first, 3);
    file.Append("de", 2);
    ASSERT_EQ(file.Size(), 5u);
    EXPECT_EQ(0, std::memcmp(file.Data(), "abcde", 5));
    EXPECT_NE(static_cast<const void*>(file.Data()), static_cast<const void*>(first));
    file.Destroy();
    EXPECT_EQ(file.Size(), 0u);
    EXPECT_EQ(file.Data(), nullptr);
}

TEST_F(CFileTest, FileBaseModesAndSeek) {
    CFileBase file;
    EXPECT_FALSE(file.Open(Path("new.bin"), CFileBase::kModeRead)) << "read mode needs an existing file";
    ASSERT_TRUE(file.Open(Path("new.bin"), CFileBase::kModeReadWrite));
    ASSERT_TRUE(file.Write("hello", 5));
    EXPECT_EQ(file.Size(), 5u);
    file.Seek(100);  // clamped to the end
    ASSERT_TRUE(file.Write("!", 1));
    file.Seek(0);
    ASSERT_TRUE(file.Write("J", 1));
    file.Close();
    const std::vector<std::uint8_t> expected{'J', 'e', 'l', 'l', 'o', '!'};
    EXPECT_EQ(ReadFile(Path("new.bin")), expected);

    // A backslash is a directory separator.
    std::filesystem::create_directories(m_dir / "sub");
    WriteFile(Path("sub/x"), {1, 2});
    EXPECT_TRUE(file.Open(m_dir.string() + "\\sub\\x", CFileBase::kModeRead));
    EXPECT_EQ(file.Size(), 2u);
}

TEST(CMemoryTextFileLoaderTest, LineBreakRules) {
    struct SCase {
        std::string text;
        std::vector<std::string> lines;
    };
    const SCase cases[] = {
        {"a\r\nb\n\nc", {"a", "b", "c"}},
        {"a\n\rb\r\rc", {"a", "b", "c"}},
        {"a\n", {"a", ""}},
        {"", {""}},
        {"a\n\n\nb", {"a", "", "b"}},  // three breaks: LF LF together, then LF
        // UTF-8: multibyte characters next to line ends, as a texture list has them.
        {"中\nlast", {"中", "last"}},
        {"텍스처/검.dds\r\n名前/é.dds\n\nend", {"텍스처/검.dds", "名前/é.dds", "end"}},
        // Double-byte code pages: a second byte is never a line end, and may be a backslash (Shift-JIS).
        {"\xD6\xD0\r\n\x95\x5C\\x", {"\xD6\xD0", "\x95\x5C\\x"}},
        // A stray high-bit byte does not swallow the line end after it.
        {"x\x81\ny\nz", {"x\x81", "y", "z"}},
        {"end\xC3", {"end\xC3"}},
    };
    for (const SCase& c : cases) {
        CMemoryTextFileLoader loader;
        loader.Bind(c.text.size(), c.text.data());
        ASSERT_EQ(loader.GetLineCount(), c.lines.size()) << "text: " << c.text;
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            EXPECT_EQ(loader.GetLineString(i), c.lines[i]) << "text: " << c.text << " line " << i;
        }
    }
}

TEST(CPackLogTest, LinesGoToTheSinkWithoutTheirLineEnd) {
    std::vector<std::string> lines;
    PackLog_SetSink([&](const std::string& line) { lines.push_back(line); });
    log_message("LZObject: Decompress failed : ret %d, CompressedSize %d\n", -4, 9);
    PackLog_SetSink(nullptr);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "LZObject: Decompress failed : ret -4, CompressedSize 9");

    ::testing::internal::CaptureStderr();
    log_message("%s", std::string(5000, 'x').c_str());  // bounded, not overrun
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_LT(err.size(), 1100u);
    EXPECT_NE(err.find(" :: xxx"), std::string::npos);
}
