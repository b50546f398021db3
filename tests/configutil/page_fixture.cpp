// See page_fixture.h.
#include "tests/configutil/page_fixture.h"

#include "config_stores/vlTRREG.h"
#include "foundation/vlTRLog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

namespace vltr::cfg::test {

// Every call is recorded first, even a canned one, so tests can inspect what a page sent without
// running anything.
CommandResult LocalServerCommands::run(const std::string &program,
                                       const std::vector<std::string> &arguments,
                                       const std::string &input,
                                       const std::function<void(std::string_view)> &onLine,
                                       std::chrono::milliseconds timeout) {
  calls.push_back({program, arguments, input});
  if (auto canned = cannedResults.find(program); canned != cannedResults.end())
    return canned->second;
  // Runs this build's tools/<program> with the given arguments, and feeds input to its standard
  // input.
  std::vector<std::string> argv = {vltr::test::builtProgram("tools/" + program)};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  vltr::test::ProcessResult ran = vltr::test::runProcess(argv, {}, timeout, input);
  CommandResult result;
  result.started = true;
  result.exitCode = ran.exitCode;
  // runProcess reports a timeout as exit code -1, so that value is read as timedOut.
  result.timedOut = ran.exitCode == -1;
  result.output = ran.out;
  result.error = ran.err;
  // Each newline-terminated line is passed without its newline, after the process has finished. A
  // last line without a newline is not passed: output "a\nb" gives onLine("a") only.
  if (onLine) {
    std::string_view rest = result.output;
    for (auto end = rest.find('\n'); end != std::string_view::npos; end = rest.find('\n')) {
      onLine(rest.substr(0, end));
      rest.remove_prefix(end + 1);
    }
  }
  return result;
}

// Pages are asked in the order they were added, skipping the one asking. The first nonzero answer
// wins, and 0 means no page answered.
int FakeSheet::querySiblings(const SheetPage &asking, int code, std::intptr_t argument) {
  for (SheetPage *page : pages) {
    if (page == &asking)
      continue;
    if (int answer = page->onQuerySiblings(code, argument))
      return answer;
  }
  return 0;
}

// The function must return a reference and there is none to give, so the failure is recorded first
// and the process then aborts.
CServiceController &FakeSheet::serviceController() {
  // No page controls the service itself; the apply step does, in the sheet.
  ADD_FAILURE() << "a page asked for the service controller";
  std::abort();
}

// A modal box blocks the test inside its own event loop, which still fires this 5 ms timer, so
// poll can answer the box from there. Messages shown through the log's show handler are collected
// as well.
MessageAnswerer::MessageAnswerer() {
  vlLog_SetShowHandler([this](void *, const std::string &message) { logged.push_back(message); });
  QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
  timer_.start(5);
}

// Clears the handler so the log no longer calls a lambda that captures this destroyed object.
MessageAnswerer::~MessageAnswerer() {
  vlLog_SetShowHandler(nullptr);
}

// Log lines come first, then box texts in the order the boxes opened.
std::vector<std::string> MessageAnswerer::allTexts() const {
  std::vector<std::string> texts = logged;
  for (const ShownMessage &box : boxes)
    texts.push_back(box.text.toStdString());
  return texts;
}

// Answers the message box on top, if one is open.
void MessageAnswerer::poll() {
  // Handles at most one visible box per tick. A queued answer is consumed even when the box lacks
  // that button, in which case Yes, then Ok, then accept are used in turn.
  for (QWidget *widget : QApplication::topLevelWidgets()) {
    auto *box = qobject_cast<QMessageBox *>(widget);
    if (!box || !box->isVisible())
      continue;
    boxes.push_back({box->windowTitle(), box->text()});
    QMessageBox::StandardButton answer = QMessageBox::NoButton;
    if (!answers_.empty()) {
      answer = answers_.front();
      answers_.pop_front();
    }
    QAbstractButton *button = answer != QMessageBox::NoButton ? box->button(answer) : nullptr;
    if (!button)
      button = box->button(QMessageBox::Yes) ? box->button(QMessageBox::Yes)
                                             : box->button(QMessageBox::Ok);
    if (button)
      button->click();
    else
      box->accept();
    return;
  }
}

// Points the registry, the state registry and the log folder at this test's temporary folder, and
// logs at level 5.
RegistryFixture::RegistryFixture() {
  setenv("VLTR_REGISTRY", dir_.file("registry.reg").c_str(), 1);
  setenv("VLTR_STATE_REGISTRY", dir_.file("state.reg").c_str(), 1);
  setenv("VLTR_LOG_DIR", dir_.path().c_str(), 1);
  vlLog_SetLogFile(dir_.file("VLTR.LOG").c_str());
  vlLog_SetLogLevel(5);
}

RegistryFixture::~RegistryFixture() {
  unsetenv("VLTR_REGISTRY");
  unsetenv("VLTR_STATE_REGISTRY");
}

std::string RegistryFixture::rootSection() {
  return std::string("[HKEY_LOCAL_MACHINE\\") + VLTR_ROOT_KEY + "]\n";
}

// Replaces the whole file: the .reg header, the root section with rootValues, a blank line, then
// extraKeys. For example, write("") leaves only an empty root section.
void RegistryFixture::write(const std::string &rootValues, const std::string &extraKeys) {
  vltr::test::writeFile(dir_.file("registry.reg"), "Windows Registry Editor Version 5.00\n\n" +
                                                       rootSection() + rootValues + "\n" +
                                                       extraKeys);
}

std::string RegistryFixture::registryText() const {
  return vltr::test::readFile(dir_.file("registry.reg"));
}

// An empty string when nothing has been logged yet.
std::string RegistryFixture::logText() const {
  return vltr::test::fileExists(dir_.file("VLTR.LOG")) ? vltr::test::readFile(dir_.file("VLTR.LOG"))
                                                       : std::string();
}

// The widget grows to at least its size hint, is shown, and events are processed so layout and
// painting are done before the grab. A failed save is a non-fatal failure.
void saveScreenshot(QWidget &widget, const std::string &name) {
  const std::string folder = vltr::test::builtProgram("configutil/screenshots");
  std::filesystem::create_directories(folder);
  widget.resize(widget.sizeHint().expandedTo(widget.size()));
  widget.show();
  QApplication::processEvents();
  EXPECT_TRUE(widget.grab().save(QString::fromStdString(folder + "/" + name + ".png")));
}

} // namespace vltr::cfg::test
