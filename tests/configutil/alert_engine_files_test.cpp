// The Alerting page's Alert Engine files: the list against the AlertEngine
// key the service reads, the file dialog's refusals, and the editor, whose
// files the service's Alert Engine runs as they were written.
#include "alertengine/alert_engine.h"
#include "config_stores/vlTRREG.h"
#include "configutil/pages/alerting_page.h"
#include "configutil/pages/script_dialogs.h"
#include "runtime/process_state.h"
#include "tests/configutil/page_fixture.h"
#include "tests/support/smtp_test_server.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace vltr::cfg::test {
namespace {

using vltr::test::fileExists;
using vltr::test::readFile;
using vltr::test::writeFile;

// Finds a widget below parent by its object name. A missing name is recorded as a nonfatal failure
// that names it, and nullptr is returned.
template <typename T> T *child(QWidget &parent, const char *name) {
  T *found = parent.findChild<T *>(QString::fromLatin1(name));
  EXPECT_NE(found, nullptr) << name;
  return found;
}

// Builds the .reg text of the AlertEngine key under VLTR_ROOT_KEY, with the given value lines
// following the section header.
std::string engineSection(const std::string &values) {
  return std::string("[HKEY_LOCAL_MACHINE\\") + VLTR_ROOT_KEY + "\\AlertEngine]\n" + values;
}

// Reads a string value from the AlertEngine key, passing 260 as the size limit. A failed read is a
// nonfatal failure and returns an empty string.
std::string readEngine(const std::string &name) {
  std::string value;
  EXPECT_EQ(VLREG_OK, vlREG_ReadString(AlertEngineKey(), name, &value, 260)) << name;
  return value;
}

// page_ is declared after sheet_, so it is destroyed before the sheet it was added to. files_ is
// declared last and destroyed first.
class AlertEngineFilesTest : public ::testing::Test {
protected:
  // Creates a new page on the sheet, replacing any earlier one, and adds it to the sheet. Tests
  // write the registry before this call so the page loads the stored values.
  CMonitorAlertingPage &openPage() {
    page_ = std::make_unique<CMonitorAlertingPage>(sheet_);
    sheet_.addPage(page_.get());
    return *page_;
  }
  // Collects one column's text from each top-level row of scriptList, in display order. Call it
  // only after openPage, because it reads page_.
  std::vector<std::string> listColumn(int column) {
    auto *list = child<QTreeWidget>(*page_, "scriptList");
    std::vector<std::string> texts;
    for (int row = 0; row < list->topLevelItemCount(); ++row)
      texts.push_back(list->topLevelItem(row)->text(column).toStdString());
    return texts;
  }

  RegistryFixture registry_;
  MessageAnswerer messages_;
  FakeSheet sheet_;
  std::unique_ptr<CMonitorAlertingPage> page_;
  vltr::test::TempDir files_;
};

TEST_F(AlertEngineFilesTest, LoadingReversesEachKindAndSavingRenumbers) {
  // In .reg text a dword is hexadecimal, and the level appears to be a bit mask. 1 is bit 0, shown
  // as "1"; 3 is bits 0 and 1, shown as "1,2"; 200 is 0x200, bit 9, shown as "10". The HTTP entry
  // has no level value at all.
  registry_.write("", engineSection("\"SCRIPTCMD1\"=\"/srv/a.sh\"\n\"SCRIPTCMDLEVEL1\"=dword:1\n"
                                    "\"SCRIPTCMD2\"=\"/srv/b.sh\"\n\"SCRIPTCMDLEVEL2\"=dword:3\n"
                                    "\"SCRIPTSMTP1\"=\"/srv/mail.txt\"\n"
                                    "\"SCRIPTSMTPLEVEL1\"=dword:200\n"
                                    "\"SCRIPTSMTPMASK1\"=\"0111110\"\n"
                                    "\"SCRIPTSMTPSTARTTIME1\"=\"08:00\"\n"
                                    "\"SCRIPTSMTPENDTIME1\"=\"18:00\"\n"
                                    "\"SCRIPTHTTP1\"=\"/srv/nolevel.txt\"\n"));
  openPage();
  // The list shows SMTP first, then the entry without a kind, then the CMD entries in reverse of
  // their stored numbers.
  EXPECT_EQ(
      (std::vector<std::string>{"/srv/mail.txt", "/srv/nolevel.txt", "/srv/b.sh", "/srv/a.sh"}),
      listColumn(0));
  EXPECT_EQ((std::vector<std::string>{"10", "", "1,2", "1"}), listColumn(1));
  EXPECT_EQ((std::vector<std::string>{"SMTP", "", "BATCH", "BATCH"}), listColumn(2));
  EXPECT_TRUE(child<QPushButton>(*page_, "testScript")->isEnabled());
  // Saving numbers each kind afresh in list order, so b.sh, listed before a.sh, is stored as entry
  // 1.
  ASSERT_TRUE(page_->onOK());
  EXPECT_EQ("/srv/b.sh", readEngine("ScriptCMD1"));
  EXPECT_EQ("/srv/a.sh", readEngine("ScriptCMD2"));
  EXPECT_EQ("/srv/mail.txt", readEngine("ScriptSMTP1"));
  // The SMTP entry's day mask and times are carried through the load and save unchanged.
  EXPECT_EQ("0111110", readEngine("ScriptSMTPMask1"));
  EXPECT_EQ("18:00", readEngine("ScriptSMTPEndTime1"));
  // An entry without a level value has no kind and is not stored again.
  std::string gone;
  EXPECT_EQ(VLREG_NOT_FOUND, vlREG_ReadString(AlertEngineKey(), "ScriptHTTP1", &gone, 260));
}

// The file lies on the server: it is tested and edited there, through the
// companion tools, with the path and the text on their standard input.
TEST_F(AlertEngineFilesTest, RemoteServerFilesAreEditedThroughTheServer) {
  const std::string path = files_.file("remote.sh");
  // The stored value is the file path followed by a parameter, so the page must split the file
  // name from " --lp".
  registry_.write(
      "", engineSection("\"SCRIPTCMD1\"=\"" + path + " --lp\"\n\"SCRIPTCMDLEVEL1\"=dword:1\n"));
  // With remote set, the fake command runner stands for the server. The dialog disables Browse but
  // keeps Edit, which goes through the server.
  sheet_.commands.remote = true;
  openPage();
  EXPECT_TRUE(child<QPushButton>(*page_, "testScript")->isEnabled());
  CAddScriptDlg dialog(page_->scripts().front(), sheet_.commands);
  EXPECT_TRUE(child<QPushButton>(dialog, "editFile")->isEnabled());
  EXPECT_FALSE(child<QPushButton>(dialog, "browseButton")->isEnabled());
  // runDialog replaces showing the editor. The lambda fills the text, accepts, and returns the
  // result as the dialog's code.
  dialog.runDialog = [](QDialog &editor) {
    child<QPlainTextEdit>(editor, "fileText")->setPlainText("logger <$$ERROR>");
    editor.accept();
    return editor.result();
  };
  dialog.editFile();
  // The text is written with a trailing newline added.
  EXPECT_EQ("logger <$$ERROR>\n", readFile(path));
  // One edit makes exactly two runs of vlTRAlertFile. Each has only the verb as its argument, and
  // its input starts with the bare path, without " --lp", on its own line.
  ASSERT_EQ(2u, sheet_.commands.calls.size());
  for (const auto &call : sheet_.commands.calls) {
    EXPECT_EQ("vlTRAlertFile", call.program);
    EXPECT_EQ(1u, call.arguments.size()) << "only the verb on the command line";
    EXPECT_TRUE(call.input.starts_with(path + "\n"));
  }
}

// One OK of the file dialog.
struct ScriptDialogCase {
  const char *name;
  const char *file;
  // Bit n selects row n of levelList: 1 selects only the first level and 0 selects none.
  std::uint32_t levels;
  bool schedule;
  const char *message; // nullptr: accepted
};
// Lets gtest print a case by its name rather than as raw bytes.
void PrintTo(const ScriptDialogCase &c, std::ostream *os) {
  *os << c.name;
}

class ScriptDialogCases : public AlertEngineFilesTest,
                          public ::testing::WithParamInterface<ScriptDialogCase> {};

// Each case breaks one field while the earlier ones are valid, so exactly one message is expected,
// the one for the first check that fails.
TEST_P(ScriptDialogCases, CheckedInOrder) {
  const ScriptDialogCase &c = GetParam();
  CAddScriptDlg dialog({}, sheet_.commands);
  child<QLineEdit>(dialog, "fileEdit")->setText(QString::fromLatin1(c.file));
  auto *levels = child<QListWidget>(dialog, "levelList");
  for (int row = 0; row < levels->count(); ++row)
    levels->item(row)->setSelected((c.levels >> row) & 1u);
  child<QCheckBox>(dialog, "scheduleBox")->setChecked(c.schedule);
  child<QTimeEdit>(dialog, "endTime")->setTime(QTime(6, 0));
  dialog.accept();
  // The dialog is accepted exactly when the case expects no message.
  EXPECT_EQ(c.message == nullptr, dialog.result() == QDialog::Accepted);
  if (c.message)
    EXPECT_EQ(std::vector<std::string>{c.message}, messages_.allTexts());
  else
    EXPECT_TRUE(messages_.allTexts().empty());
}

// The last argument names each instance after its name field. The quoted path is accepted despite
// its space and trailing parameters, because the file part inside the quotes is a full path.
INSTANTIATE_TEST_SUITE_P(
    Fields, ScriptDialogCases,
    ::testing::Values(
        ScriptDialogCase{"BlankFile", " ", 1, false, "You must enter a valid New Script"},
        ScriptDialogCase{"RelativePath", "alerts/jam.sh", 1, false,
                         "Please enter a full path ... "},
        ScriptDialogCase{"NoLevel", "/srv/jam.sh", 0, false,
                         "Please select at least one Alert Level... "},
        ScriptDialogCase{"ScheduleWithoutDay", "/srv/jam.sh", 1, true, "Please select a day... "},
        ScriptDialogCase{"QuotedPathWithParameters", "\"/srv/my alerts/jam.sh\" --queue lp", 1,
                         false, nullptr}),
    [](const auto &info) { return std::string(info.param.name); });

// Without quotes, the file name ends at the first space. A quoted value yields the text between
// the quotes, and the quotes themselves are dropped.
TEST(ScriptFileName, AsTheAlertEngineSplitsTheValue) {
  struct Case {
    const char *value;
    const char *file;
  };
  for (const Case &c :
       {Case{"/srv/jam.sh", "/srv/jam.sh"}, Case{"/srv/jam.sh --queue lp", "/srv/jam.sh"},
        Case{"\"/srv/my alerts/jam.sh\" --queue lp", "/srv/my alerts/jam.sh"},
        Case{"\"/srv/my alerts/jam.sh\"", "/srv/my alerts/jam.sh"}})
    EXPECT_EQ(c.file, scriptFileName(QString::fromLatin1(c.value)).toStdString()) << c.value;
}

// A new SMTP file starts from the template; once pointed at a server, the
// service's Alert Engine sends what the editor wrote.
TEST_F(AlertEngineFilesTest, EditedSmtpFileIsSentByTheAlertEngine) {
  // The registry is left empty, so the engine has nothing but the edited file to go on.
  registry_.write("");
  vltr::test::SmtpTestServer smtp;
  // Points the process's home setting at the temporary directory before the engine runs.
  base::processState().settings.home = files_.path();
  const std::string path = files_.file("new alert.txt");
  CAddScriptDlg dialog({}, sheet_.commands);
  // The path has a space, so it is quoted, and " x" is a parameter. The editor's title must show
  // only the path.
  child<QLineEdit>(dialog, "fileEdit")->setText(QString::fromStdString("\"" + path + "\" x"));
  // Choosing the SMTP kind makes a new file start from the SMTP template. The lambda changes only
  // its server and port lines, pointing them at the loopback server.
  child<QComboBox>(dialog, "kindCombo")->setCurrentIndex(alertengine::kSmtp);
  dialog.runDialog = [&](QDialog &editor) {
    EXPECT_EQ("Edit the file " + path,
              child<QGroupBox>(editor, "fileGroup")->title().toStdString());
    auto *text = child<QPlainTextEdit>(editor, "fileText");
    QString edited = text->toPlainText();
    EXPECT_TRUE(edited.contains("TR-Server: localhost"));
    edited.replace("TR-Server: localhost", "TR-Server: 127.0.0.1");
    edited.replace("TR-Port: 25", QStringLiteral("TR-Port: %1").arg(smtp.port()));
    text->setPlainText(edited);
    editor.accept();
    return editor.result();
  };
  dialog.editFile();
  // Exactly one message box is expected, the template notice, with the caption checked below.
  ASSERT_EQ(1u, messages_.boxes.size());
  EXPECT_EQ("Velorin Trelli Monitor Alert Engine Template", messages_.boxes[0].caption);
  ASSERT_TRUE(fileExists(path));
  // The saved file has LF line ends only and ends with a newline.
  EXPECT_EQ(std::string::npos, readFile(path).find('\r'));
  EXPECT_TRUE(readFile(path).ends_with("\n"));

  // messageSize is 9, the length of "Paper jam".
  alerting::AlertRecord record;
  record.alertLevel = 1;
  record.message = "Paper jam";
  record.messageSize = 9;
  record.info1 = "LJ4";
  // The path is passed in quotes, as a stored value would hold it.
  ASSERT_TRUE(alertengine::RunAlertEngine(alertengine::kSmtp, record, "\"" + path + "\""))
      << registry_.logText();
  ASSERT_TRUE(smtp.waitForMessages(1));
  const auto mail = smtp.messages()[0];
  // Only the server and port were edited, so this recipient comes from the template text.
  EXPECT_EQ((std::vector<std::string>{" <printroom@localhost>"}), mail.recipients);
  EXPECT_NE(std::string::npos, mail.data.find("Paper jam"));
}

// An existing file loads as it stands and shows no template notice. On save, a trailing newline is
// added to the last line.
TEST_F(AlertEngineFilesTest, ExistingFileIsEditedInPlace) {
  const std::string path = files_.file("jam.sh");
  writeFile(path, "#!/bin/sh\necho <$$PRINTER>\n");
  CEditScriptDlg editor(sheet_.commands, QString::fromStdString(path), alertengine::kCommand);
  auto *text = child<QPlainTextEdit>(editor, "fileText");
  EXPECT_EQ("#!/bin/sh\necho <$$PRINTER>\n", text->toPlainText().toStdString());
  EXPECT_TRUE(messages_.boxes.empty());
  text->setPlainText("#!/bin/sh\nlogger <$$ERROR>");
  editor.accept();
  EXPECT_EQ(QDialog::Accepted, editor.result());
  EXPECT_EQ("#!/bin/sh\nlogger <$$ERROR>\n", readFile(path));
}

// The parent directory does not exist, so the save fails. The editor stays open and exactly one
// logged message explains why.
TEST_F(AlertEngineFilesTest, UnwritableFileKeepsTheEditorOpen) {
  CEditScriptDlg editor(sheet_.commands,
                        QString::fromStdString(files_.file("missing/dir/alert.txt")),
                        alertengine::kSysLog);
  editor.accept();
  EXPECT_NE(QDialog::Accepted, editor.result());
  ASSERT_EQ(1u, messages_.logged.size());
  EXPECT_TRUE(messages_.logged[0].starts_with("Unable to save the file."));
}

// A relative path is refused before the editor opens. The runDialog stub fails the test if it is
// called.
TEST_F(AlertEngineFilesTest, EditRefusesARelativePath) {
  CAddScriptDlg dialog({}, sheet_.commands);
  child<QLineEdit>(dialog, "fileEdit")->setText("jam.sh");
  dialog.runDialog = [](QDialog &) {
    ADD_FAILURE() << "the editor opened";
    return 0;
  };
  dialog.editFile();
  EXPECT_EQ(std::vector<std::string>{"Please enter a full path ... "}, messages_.allTexts());
}

// Saves images of the page with two files, of the file dialog on the first listed entry, and of
// the editor on a file that does not exist yet.
TEST_F(AlertEngineFilesTest, Screenshots) {
  registry_.write("", engineSection("\"SCRIPTSMTP1\"=\"/srv/mail.txt\"\n"
                                    "\"SCRIPTSMTPLEVEL1\"=dword:3\n"
                                    "\"SCRIPTCMD1\"=\"/srv/jam.sh --lp\"\n"
                                    "\"SCRIPTCMDLEVEL1\"=dword:200\n"));
  openPage();
  saveScreenshot(*page_, "alerting_page_with_files");
  CAddScriptDlg dialog(page_->scripts().front(), sheet_.commands);
  saveScreenshot(dialog, "alert_engine_file_dialog");
  CEditScriptDlg editor(sheet_.commands, QString::fromStdString(files_.file("new.txt")),
                        alertengine::kHttp);
  saveScreenshot(editor, "alert_engine_editor");
}

} // namespace
} // namespace vltr::cfg::test
