#include "platform/fs.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace mardotel::platform {
namespace {

using mardotel::testing::TempDir;

TEST(PlatformFs, ReadTellsMissingFromUnreadable) {
    TempDir dir;
    std::string out = "junk";
    EXPECT_EQ(ReadFileBytes(dir / "nope.txt", out), ReadResult::Missing);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(ReadFileBytes(dir / "nope/deeper.txt", out), ReadResult::Missing);
    EXPECT_EQ(ReadFileBytes(dir.path(), out), ReadResult::Failed);  // a folder
    mardotel::testing::WriteRaw(dir / "a.txt", std::string("a\0b", 3));
    ASSERT_EQ(ReadFileBytes(dir / "a.txt", out), ReadResult::Ok);
    EXPECT_EQ(out, std::string("a\0b", 3));
    InjectFileFault(FileOp::Read, 1);
    EXPECT_EQ(ReadFileBytes(dir / "a.txt", out), ReadResult::Failed);
    EXPECT_EQ(ReadFileBytes(dir / "a.txt", out), ReadResult::Ok);
}

}  // namespace
}  // namespace mardotel::platform
