#include <gtest/gtest.h>

#include <cerrno>

#include "base/locale_table.h"
#include "base/message_box.h"
#include "base/process_failure.h"

TEST(ProcessFailure, TheBoxNamesTheErrorAndThePathOrSaysThereWasNothingToStart) {
    PL_LocaleTable::Destroy();
    PL_LocaleTable::Set("NOTICE", "Notice");
    PL_LocaleTable::Set("RUN_PATH_EMPTY", "Nothing to start");
    PL_LocaleTable::Set("ERROR_EXECUTE_PROCESS", "Cannot start");
    std::string message, caption;
    PL_MessageBox_SetHook([&](const std::string& m, const std::string& c, PL_MessageBoxStyle) {
        message = m;
        caption = c;
    });
    PL_ProcessFailure_Show("", EINVAL);
    EXPECT_EQ(message, "Nothing to start");
    EXPECT_EQ(caption, "Notice");
    PL_ProcessFailure_Show("/nonexistent/game.bin", ENOENT);
    EXPECT_EQ(message, "Cannot start(code=2, msg='No such file or directory', runAppPath='/nonexistent/game.bin')");
    EXPECT_EQ(caption, "Notice");
    EXPECT_EQ(PL_ProcessFailure_Text(std::string(3000, 'p'), ENOENT).size(), 2047u);
    PL_MessageBox_SetHook(nullptr);
    PL_LocaleTable::Destroy();
}
