#include <gtest/gtest.h>

#include "base/message_list.h"

TEST(MessageList, TextHoldsOnlyErrorsInOrder) {
    PL_MessageList list;
    list.AddFormat(0, "Loading (path='%s')", "a.xml");
    EXPECT_EQ(list.GetText(), "");  // progress lines never reach the user
    list.AddLine("first error", 2);
    list.AddFormat(2, "code=%d", 7);
    list.Add(1, "info");
    EXPECT_EQ(list.GetText(), "first error\ncode=7\n");
    EXPECT_TRUE(list.HasErrors());
    list.Clear();
    EXPECT_EQ(list.GetText(), "");
    EXPECT_TRUE(list.Entries().empty());
}

TEST(MessageList, FormattedLinesAreCutAtTheBuffer) {
    PL_MessageList list;
    list.AddFormat(2, "%s", std::string(5000, 'x'));
    EXPECT_EQ(list.GetText(), std::string(1023, 'x') + "\n");
    list.Clear();
    // A format from outside with a wrong conversion shows literally instead of misbehaving.
    list.AddFormat(2, "failed %s (%n)", 404);
    EXPECT_EQ(list.GetText(), "failed %s (%n)\n");
}
