// Objects reach their names a batch at a time, only after the batch's sync, and a batch that cannot be
// put in place says which object failed and leaves no temporary file behind.
#include <gtest/gtest.h>

#include <filesystem>

#include "publish/object_batch.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

std::unique_ptr<PL_ReplacingWriter> Written(const std::string& target, const std::string& contents) {
    auto writer = std::make_unique<PL_ReplacingWriter>();
    EXPECT_TRUE(writer->Begin(target));
    EXPECT_TRUE(writer->Write(contents.data(), contents.size()));
    return writer;
}

std::size_t Entries(const std::string& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

}  // namespace

TEST(ObjectBatch, ObjectsTakeTheirNamesAFullBatchAtATime) {
    TempDir dir("swarmfix-batch");
    PL_ObjectBatch batch(dir.path(), 3, 1 << 20);
    std::string error;
    for (int i = 0; i < 7; ++i) {
        const std::string name = dir.file("object" + std::to_string(i));
        ASSERT_TRUE(batch.Add(Written(name, "contents " + std::to_string(i)), 10, &error)) << error;
        // Objects 0-2 come with the third, 3-5 with the sixth; the seventh waits for Finish.
        EXPECT_EQ(fs::exists(dir.file("object0")), i >= 2) << i;
        EXPECT_EQ(fs::exists(name), i == 2 || i == 5) << i;
    }
    EXPECT_EQ(batch.Syncs(), 2);
    ASSERT_TRUE(batch.Finish(&error)) << error;
    EXPECT_EQ(batch.Syncs(), 4) << "the last batch, then the renames";
    EXPECT_EQ(Entries(dir.path()), 7u);
    EXPECT_EQ(readFile(dir.file("object6")), "contents 6");

    // The byte limit fills a batch too.
    PL_ObjectBatch byBytes(dir.path(), 100, 20);
    ASSERT_TRUE(byBytes.Add(Written(dir.file("big"), "x"), 25, &error)) << error;
    EXPECT_TRUE(fs::exists(dir.file("big")));
}

TEST(ObjectBatch, AnObjectThatCannotTakeItsNameFailsTheBatch) {
    TempDir dir("swarmfix-batch");
    fs::create_directories(dir.file("blocked/inside"));
    PL_ObjectBatch batch(dir.path(), 10, 1 << 20);
    std::string error;
    ASSERT_TRUE(batch.Add(Written(dir.file("blocked"), "x"), 1, &error));
    ASSERT_TRUE(batch.Add(Written(dir.file("after"), "y"), 1, &error));
    EXPECT_FALSE(batch.Finish(&error));
    EXPECT_NE(error.find("blocked: cannot be put in place"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(dir.file("after"))) << "nothing after a failure takes its name";
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        EXPECT_EQ(entry.path().filename().string().find(".swarmfix-"), std::string::npos) << entry.path();
    }
}
