// See alert_test_dialog.h. The test blocks the user-interface thread while
// it runs; each line is painted at once, so the steps are seen as they come.
#include "configutil/pages/alert_test_dialog.h"

#include "settings/log_settings.h"

#include "config_stores/vlTRREG.h"
#include "configutil/pages/page_support.h"
#include "configutil/remote/server_commands.h"
#include "settings/settings_table.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace vltr::cfg {

namespace {

constexpr int kStartDelayMs = 500;
// An HTTP file waits up to 120 s for its reply, whatever ActionTimeout says.
constexpr std::uint32_t kLongestReplyWait = 120;
// Beyond the longest wait of a test (a script, or an HTTP reply's 120 s):
// connecting to the peers and to the server.
constexpr std::chrono::seconds kTestMargin(60);
constexpr int kToolFailed = 1;

// The longest a test may take on the server: its ActionTimeout (read from
// the server's registry, with the table's default) plus the margin.
std::chrono::milliseconds defaultTimeout() {
  const std::uint32_t seconds =
      std::max(settings::readNumber(settings::kActionTimeout), kLongestReplyWait);
  return std::chrono::seconds(seconds) + kTestMargin;
}

// The last non-empty line of a text.
std::string lastLine(const std::string &text) {
  const std::string::size_type end = text.find_last_not_of(" \r\n\t");
  if (end == std::string::npos)
    return {};
  std::string::size_type start = text.rfind('\n', end);
  start = start == std::string::npos ? 0 : start + 1;
  return text.substr(start, end + 1 - start);
}

// Why the tool gave no result of its own, in one line.
std::string failureReason(const CommandResult &result) {
  std::string reason = lastLine(result.error);
  if (!reason.empty())
    return reason;
  if (!result.started)
    return "vlTRAlertTest could not be started";
  return "vlTRAlertTest ended with exit status " + std::to_string(result.exitCode);
}

} // namespace

AlertTestDialog::AlertTestDialog(ServerCommands &server, const QString &caption,
                                 const QString &intro, std::string verb, std::string input,
                                 QWidget *parent)
    : QDialog(parent), server_(server), verb_(std::move(verb)), input_(std::move(input)),
      timeout_(defaultTimeout()) {
  setWindowTitle(caption);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(intro));
  layout->addWidget(
      new QLabel(QStringLiteral("Progress & results will be displayed below. Additional "
                                "diagnostics may be found in the Velorin log file, located in "
                                "the Velorin home directory ...")));
  progressList_ = new QListWidget;
  progressList_->setObjectName(QStringLiteral("progressList"));
  progressList_->setMinimumSize(520, 220);
  layout->addWidget(progressList_);
  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
  auto *viewButton =
      buttons->addButton(QStringLiteral("View Log ..."), QDialogButtonBox::RejectRole);
  viewButton->setObjectName(QStringLiteral("viewLog"));
  // The log lies on the server; it can be opened here only for this computer.
  viewButton->setEnabled(!server_.isRemote());
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(viewButton, &QPushButton::clicked, this, &AlertTestDialog::viewLog);
}

void AlertTestDialog::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  if (started_)
    return;
  started_ = true;
  QTimer::singleShot(kStartDelayMs, this, [this] { runTest(); });
}

bool AlertTestDialog::runTest() {
  started_ = true;
  int toolLines = 0;
  const CommandResult result = server_.run(
      "vlTRAlertTest", {verb_}, input_,
      [this, &toolLines](std::string_view line) {
        // The tool escapes line breaks inside a line; undo it for the list.
        CommandResult one;
        one.started = true;
        one.exitCode = 0;
        one.output = std::string(line);
        if (const auto lines = outputLines(one))
          for (const std::string &text : *lines) {
            addLine(fromBytes(text));
            ++toolLines;
          }
      },
      timeout_);
  if (result.timedOut) {
    addLine(QStringLiteral("Error: The test did not end within %1 s on the server and was "
                           "stopped ...")
                .arg(std::chrono::duration_cast<std::chrono::seconds>(timeout_).count()));
    return false;
  }
  if (result.started && result.exitCode == 0)
    return true;
  // A failed test has said why in its own lines.
  if (result.started && result.exitCode == kToolFailed && toolLines > 0)
    return false;
  addLine(fromBytes("Error: The test could not be run on the server - " + failureReason(result)));
  return false;
}

std::vector<std::string> AlertTestDialog::lines() const {
  std::vector<std::string> texts;
  for (int row = 0; row < progressList_->count(); ++row)
    texts.push_back(toBytes(progressList_->item(row)->text()));
  return texts;
}

void AlertTestDialog::addLine(const QString &line) {
  progressList_->addItem(line);
  progressList_->scrollToBottom();
  progressList_->repaint();
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// Opens the log file named by LogFile (VLTR.LOG when missing).
void AlertTestDialog::viewLog() {
  QDesktopServices::openUrl(QUrl::fromLocalFile(fromBytes(vltr::base::ConfiguredLogFile())));
}

} // namespace vltr::cfg
