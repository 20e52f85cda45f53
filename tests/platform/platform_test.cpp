/*
 * Checks how many leading characters of a path count as its drive or share and which text comes
 * back for them, with different answers expected on Windows and elsewhere.
 */
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <string_view>

namespace telmo {
namespace {

TEST(PlatformTest, DriveAndShareRootsOnWindowsOnly) {
  std::string_view root;
#ifdef _WIN32
  // The count takes in the separator after a drive, 3 for C:\, while the root stops at the colon.
  // For a share both end together: 2 + 6 + 1 + 5 = 14.
  EXPECT_EQ(platform::DriveOrShareRoot("C:\\TELMO\\main", root), 3u);
  EXPECT_EQ(root, "C:");
  EXPECT_EQ(platform::DriveOrShareRoot("d:main", root), 2u);
  EXPECT_EQ(root, "d:");
  EXPECT_EQ(platform::DriveOrShareRoot("\\\\server\\share\\TELMO", root), 14u);
  EXPECT_EQ(root, "\\\\server\\share");
  EXPECT_EQ(platform::DriveOrShareRoot("//server/share", root), 14u);
  EXPECT_EQ(root, "//server/share");
  EXPECT_EQ(platform::DriveOrShareRoot("\\\\server", root), 8u);
  EXPECT_EQ(root, "\\\\server");
#else
  EXPECT_EQ(platform::DriveOrShareRoot("C:\\TELMO\\main", root), 0u);
  EXPECT_EQ(platform::DriveOrShareRoot("\\\\server\\share\\TELMO", root), 0u);
#endif
  EXPECT_EQ(platform::DriveOrShareRoot("\\TELMO\\main", root), 0u);
  EXPECT_EQ(platform::DriveOrShareRoot("/TELMO/main", root), 0u);
  EXPECT_EQ(platform::DriveOrShareRoot("1:\\TELMO", root), 0u);
  EXPECT_EQ(platform::DriveOrShareRoot("main\\C:", root), 0u);
  EXPECT_EQ(platform::DriveOrShareRoot("", root), 0u);
}

}  // namespace
}  // namespace telmo
