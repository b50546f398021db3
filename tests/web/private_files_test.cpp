// Files a request names: an image name with a control byte finds nothing.
#include "tests/support/test_support.h"
#include "web/image_files.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using vltr::test::TempDir;
using namespace std::string_literals;
using vltr::test::writeFile;

// Each odd name below exists as a real file under images, so a miss shows that the name itself is
// refused, not that the file is absent.
TEST(ImageNames, ControlBytesFindNoImage) {
  TempDir dir;
  const std::string images = dir.file("images");
  std::filesystem::create_directories(images);
  writeFile(images + "/Logo.gif", "logo");
  // secret.gif sits beside images, not in it, so the "..\0/" case would reach it if the name were
  // cut at the NUL and the rest walked up a directory.
  writeFile(dir.file("secret.gif"), "secret");
  for (const char *odd : {"odd\x01.gif", "odd\x7f.gif", "tab\t.gif", "line\n.gif"})
    writeFile(images + "/" + odd, "odd");
  struct Case {
    std::string page;
    bool found;
  } cases[] = {
      {"/images/Logo.gif", true},         {"/images/odd\x01.gif", false},
      {"/images/odd\x7f.gif", false},     {"/images/tab\t.gif", false},
      {"/images/line\n.gif", false},      {"/images/..\0/secret.gif"s, false},
      {"/images/Logo.gif\0.txt"s, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.page));
    // The path lookup and the open must agree on every case; a found file yields a descriptor that
    // is closed again so none leak across cases.
    EXPECT_EQ(vltr::web::ImageFilePath(images, c.page).has_value(), c.found);
    int fd = vltr::web::OpenImageFile(images, c.page);
    EXPECT_EQ(fd >= 0, c.found);
    if (fd >= 0)
      close(fd);
  }
}

} // namespace
