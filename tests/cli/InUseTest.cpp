// A database another process holds open and locked, as a running server does: every command says
// so before it reads, and a repair refuses to write unless told to.
#include "platform/FileUsers.h"
#include "support/CliRun.h"
#include "support/DbBuilder.h"
#include "support/FileHolder.h"

#include <gtest/gtest.h>


using namespace morvane;

using test::THolder;

// The test has two phases: first while a THolder keeps the file open, then after the holder's
// block has closed, when the same checks must find no other user.
TEST(InUse, CommandsSayItAndRepairsRefuseUnlessForced) {
    test::TTempDir dir;
    test::TDbBuilder b(1024);
    b.Typed(1, 2).Typed(2, 3).Typed(3, 4);
    const std::string path = b.Write(dir.File("held.fdb"));
    // Before any holder exists no other process has the file open, so any user found later is the
    // holder's process.
    EXPECT_TRUE(OtherFileUsers(path).empty());
    {
        THolder holder(path);
        ASSERT_TRUE(holder.Ready());
        // Exactly one other user is expected, and it must hold a lock, because the CLI's note adds
        // "which locks it" only in that case.
        const std::vector<TFileUser> users = OtherFileUsers(path);
        ASSERT_EQ(users.size(), 1u);
        EXPECT_EQ(users[0].Pid, holder.Pid());
        EXPECT_TRUE(users[0].Locks);
        const std::string said = "is open in process " + std::to_string(holder.Pid());

        const test::TResult info = test::Cli({"info", path});
        EXPECT_NE(info.Out.find("Note: The database file " + path + " " + said), std::string::npos) << info.Out;
        EXPECT_NE(info.Out.find("which locks it"), std::string::npos) << info.Out;
        const test::TResult pages = test::Cli({"pages", path});
        // Unlike info, the pages command puts the note on standard error rather than in its
        // output.
        EXPECT_NE(pages.Err.find(said), std::string::npos) << pages.Err;

        // The bytes are taken before the refused repair so that the later comparison shows the
        // refusal wrote nothing at all.
        const test::Bytes before = test::ReadFileBytes(path);
        const test::TResult refused = test::Cli({"set-allocated", path, "3", "no"});
        EXPECT_EQ(refused.Status, 1);
        EXPECT_NE(refused.Err.find("nothing was written: stop it first, or give --force"), std::string::npos)
            << refused.Err;
        EXPECT_EQ(test::ReadFileBytes(path), before);
        // A dry run succeeds even while the file is held. Only --force gets the write through, and
        // the changed bytes afterwards confirm it.
        const test::TResult dry = test::Cli({"set-allocated", "--dry-run", path, "3", "no"});
        EXPECT_EQ(dry.Status, 0) << dry.Err;
        const test::TResult forced = test::Cli({"set-allocated", "--force", path, "3", "no"});
        EXPECT_EQ(forced.Status, 0) << forced.Err;
        EXPECT_NE(test::ReadFileBytes(path), before);
    }
    // Once the other process has gone, nothing is said.
    EXPECT_TRUE(OtherFileUsers(path).empty());
    // Only the absence of the note is checked here, not the command's status.
    EXPECT_EQ(test::Cli({"info", path}).Out.find("is open in"), std::string::npos);
}
