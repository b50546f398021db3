// See alert_test_dialog.h. The test blocks the user-interface thread while
// it runs; each line is painted at once, so the steps are seen as they come.
#include "configutil/pages/alert_test_dialog.h"

#include "configutil/pages/page_support.h"
#include "configutil/remote/server_commands.h"
#include "outside/vlTRREG.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace vltr::cfg {

namespace {
constexpr int kStartDelayMs = 500;
constexpr std::chrono::seconds kTestTimeout(180);
} // namespace

AlertTestDialog::AlertTestDialog(ServerCommands &server, const QString &caption,
                                 const QString &intro, std::string verb, std::string input,
                                 QWidget *parent)
    : QDialog(parent), server_(server), verb_(std::move(verb)), input_(std::move(input)) {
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
  const CommandResult result = server_.run(
      "vlTRAlertTest", {verb_}, input_,
      [this](std::string_view line) {
        // The tool escapes line breaks inside a line; undo it for the list.
        CommandResult one;
        one.started = true;
        one.exitCode = 0;
        one.output = std::string(line);
        if (const auto lines = outputLines(one))
          for (const std::string &text : *lines)
            addLine(fromBytes(text));
      },
      kTestTimeout);
  if (!result.started || result.timedOut) {
    addLine(QStringLiteral("Error: The test could not be run on the server ..."));
    if (!result.error.empty())
      addLine(fromBytes(result.error));
    return false;
  }
  if (result.exitCode == 2)
    addLine(fromBytes(result.error));
  return result.exitCode == 0;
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
  std::string logFile;
  if (vlREG_ReadString(VLTR_ROOT_KEY, "LogFile", &logFile, 260) != VLREG_OK || logFile.empty())
    logFile = "VLTR.LOG";
  QDesktopServices::openUrl(QUrl::fromLocalFile(fromBytes(logFile)));
}

} // namespace vltr::cfg
