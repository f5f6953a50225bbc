// A read-only view of a file that another process cuts short: without a guard the next read of a cut-off
// page ends the process with SIGBUS.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/file_handle.h"
#include "platform/file_view.h"
#include "support/random_bytes.h"
#include "support/temp_dir.h"

namespace {

class ShrinkingFile : public ::testing::Test {
protected:
    void SetUp() override {
        page = PL_FileView::PageSize();
        bytes = randomBytes(4 * page, 7);
        path = dir.write("file.bin", bytes);
        ASSERT_TRUE(file.Open(path, PL_OpenMode::ReadExisting));
    }
    // What a reader sees at offset, read through a volatile pointer so the read really happens.
    static std::uint8_t at(const PL_FileView& view, std::size_t offset) {
        return static_cast<const volatile std::uint8_t*>(view.Data())[offset];
    }
    void cutTo(std::size_t size) const { std::filesystem::resize_file(path, size); }

    TempDir dir;
    std::size_t page = 0;
    std::string bytes, path;
    PL_FileHandle file;
};

TEST_F(ShrinkingFile, AGuardedViewReadsTheCutOffPagesAsZerosAndSaysSo) {
    for (const PL_MapAccess access : {PL_MapAccess::ReadRandom, PL_MapAccess::ReadSequential}) {
        SCOPED_TRACE(static_cast<int>(access));
        dir.write("file.bin", bytes);
        PL_FileView mapped;
        ASSERT_TRUE(mapped.Map(file, 0, bytes.size(), page, access));
        ASSERT_TRUE(mapped.GuardAgainstShrinking());
        PL_FileView view = std::move(mapped);  // the guard goes with the view
        EXPECT_FALSE(view.Shrank());
        cutTo(page + 10);
        EXPECT_EQ(at(view, 3 * page + 5), 0);
        EXPECT_TRUE(view.Shrank());
        // What the file still holds reads as before; the rest of the cut page as zeros, as always.
        EXPECT_EQ(at(view, page + 9), static_cast<std::uint8_t>(bytes[page + 9]));
        EXPECT_EQ(at(view, 2 * page - 1), 0);
        EXPECT_EQ(at(view, 2 * page), 0);
        view.Unmap();
        EXPECT_FALSE(view.Shrank());
    }
}

TEST_F(ShrinkingFile, AViewThatIsNotGuardedStillEndsTheProcess) {
    // Another view's guard installs the handler first; it passes a fault of an unguarded view on.
    const auto readPastTheCut = [this] {
        PL_FileView guarded;
        PL_FileView plain;
        if (!guarded.Map(file, 0, page, page, PL_MapAccess::ReadRandom) || !guarded.GuardAgainstShrinking() ||
            !plain.Map(file, 0, bytes.size(), page, PL_MapAccess::ReadRandom)) {
            std::_Exit(0);
        }
        cutTo(page);
        at(plain, 3 * page);
        std::_Exit(0);
    };
    EXPECT_DEATH(readPastTheCut(), "");
}

TEST_F(ShrinkingFile, AWritableViewIsNeverGuarded) {
    PL_FileHandle writable;
    ASSERT_TRUE(writable.Open(path, PL_OpenMode::ReadWriteCreate));
    PL_FileView view;
    ASSERT_TRUE(view.Map(writable, 0, bytes.size(), page, PL_MapAccess::ReadWrite));
    EXPECT_FALSE(view.GuardAgainstShrinking()) << "a write into the page put in place would be lost";
}

}  // namespace
