// Files a request names and files a page is written to: an image name with
// a control byte finds nothing, and page files (which hold session tokens
// and command output) are readable by the service alone, also when an
// earlier run left one readable by others.
#include "base/process_state.h"
#include "tests/support/test_support.h"
#include "web/image_files.h"
#include "web/template_fill.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using vltr::test::TempDir;
using namespace std::string_literals;
using vltr::test::writeFile;

mode_t modeOf(const std::string &path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0)
    return 0;
  return info.st_mode & 07777;
}

TEST(ImageNames, ControlBytesFindNoImage) {
  TempDir dir;
  const std::string images = dir.file("images");
  std::filesystem::create_directories(images);
  writeFile(images + "/Logo.gif", "logo");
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
    EXPECT_EQ(vltr::web::ImageFilePath(images, c.page).has_value(), c.found);
    int fd = vltr::web::OpenImageFile(images, c.page);
    EXPECT_EQ(fd >= 0, c.found);
    if (fd >= 0)
      close(fd);
  }
}

class PageFileModes : public ::testing::Test {
protected:
  void SetUp() override { vltr::base::processState().settings.htmlTargetDirectory = dir.path(); }
  void TearDown() override { vltr::base::processState().settings.htmlTargetDirectory.clear(); }

  // Runs body on a thread of its own: a worker's page file is named by its
  // thread, and what a worker remembers of it lives with the thread.
  template <class Body> static void onNewWorker(Body body) { std::thread(body).join(); }

  TempDir dir;
};

// A page file is 0600 when created, stays so through its idle name and its
// next page, and one left readable by an earlier run is made 0600 by the
// first page written to it.
TEST_F(PageFileModes, PageFilesAreReadableByTheServiceAlone) {
  onNewWorker([] {
    const std::string path = vltr::web::PageFilePath();
    for (int page = 0; page < 2; ++page) {
      {
        vltr::web::PageFileOutput out(path);
        ASSERT_TRUE(out);
        out << "<html>token</html>";
      }
      EXPECT_EQ(modeOf(path), 0600u) << "page " << page;
      vltr::web::DeletePageFile(path);
      const std::string idle = path.substr(0, path.size() - 4) + ".idle.htm";
      EXPECT_EQ(modeOf(idle), 0600u) << "page " << page;
    }
  });
  onNewWorker([] {
    const std::string path = vltr::web::PageFilePath();
    writeFile(path, "left by an earlier run");
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    {
      vltr::web::PageFileOutput out(path);
      ASSERT_TRUE(out);
      out << "<html>new</html>";
    }
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(vltr::test::readFile(path), "<html>new</html>");
    vltr::web::DeletePageFile(path);
  });
}

// A link put in the page file's place is not written through.
TEST_F(PageFileModes, APageIsNotWrittenThroughALink) {
  const std::string target = dir.file("elsewhere.txt");
  writeFile(target, "untouched");
  onNewWorker([&] {
    const std::string path = vltr::web::PageFilePath();
    std::filesystem::create_symlink(target, path);
    vltr::web::PageFileOutput out(path);
    EXPECT_FALSE(out);
    out << "page";
    out.close();
    std::filesystem::remove(path);
  });
  EXPECT_EQ(vltr::test::readFile(target), "untouched");
}

} // namespace
