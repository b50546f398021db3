// The default files the configuration utility offers for new Alert Engine
// entries: each must work as it stands once its server is filled in.
#include "alertengine/copy_expansion.h"
#include "alertengine/request_files.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

using namespace vltr::alertengine;
using namespace vltr::test;

namespace {

std::string resource(const std::string &name) {
  // Templates are read from the source tree, not from an installed copy.
  return readFile(sourceFile("configutil/resources/" + name));
}

vltr::PlacemarkerValues values() {
  // Only message, info1 and serverName are set, which is what the syslog template's message uses.
  vltr::PlacemarkerValues v;
  v.message = "Paper jam";
  v.info1 = "LJ4";
  v.serverName = "printhost";
  return v;
}

TEST(AlertEngineTemplates, RequestFilesHaveWhatTheirKindNeeds) {
  // The syslog template is expanded before parsing, so its message shows the three values, while
  // the SMTP and HTTP templates are parsed as they stand.
  RequestFile syslog = ParseRequestFile(
      RequestKind::SysLog,
      ExpandCopy(CopyForm::Request, 2, resource("alertengine-syslog.txt"), values(), 1).text);
  EXPECT_EQ(syslog.invalid, "");
  EXPECT_FALSE(syslog.server.empty());
  EXPECT_EQ(SysLogMessage(syslog), "Print queue monitor on printhost: printer LJ4: Paper jam");

  RequestFile smtp = ParseRequestFile(RequestKind::Smtp, resource("alertengine-smtp.txt"));
  EXPECT_EQ(smtp.invalid, "");
  EXPECT_FALSE(smtp.server.empty() || smtp.sender.empty() || smtp.recipients.empty());
  EXPECT_FALSE(SmtpBody(smtp).empty());

  RequestFile http = ParseRequestFile(RequestKind::Http, resource("alertengine-http.txt"));
  EXPECT_EQ(http.invalid, "");
  EXPECT_EQ(http.server, "localhost");
  EXPECT_TRUE(http.hasUrl && http.post);
  EXPECT_EQ(http.params.size(), 4u);
}

TEST(AlertEngineTemplates, CommandFilesAreValidShell) {
  for (const char *name : {"alertengine-command.sh", "alertengine-script.sh"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    // Expanding a script yields a non-empty environment beside the text.
    ExpandedCopy copy = ExpandCopy(CopyForm::Script, 2, resource(name), values(), 1);
    EXPECT_FALSE(copy.environment.empty());
    writeFile(dir.file("copy"), copy.text);
    // "sh -n" parses the expanded copy without running it, so exit code 0 means the copy is valid
    // shell.
    ProcessResult check = runProcess({"/bin/sh", "-n", dir.file("copy")});
    EXPECT_EQ(check.exitCode, 0) << check.err;
  }
}

} // namespace
