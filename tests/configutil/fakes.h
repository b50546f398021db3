// Stand-ins for the utility's tests: message boxes that answer from a script
// and remember what they showed, a launcher that records, companion programs
// that answer from a script, and a page whose OK writes a value.
#pragma once

#include "config_stores/vlTRREG.h"
#include "configutil/frame/prompter.h"
#include "configutil/frame/sheet_page.h"
#include "configutil/frame/utility_state.h"
#include "configutil/remote/server_commands.h"
#include "tests/configutil/page_fixture.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QWidget>

#include <deque>
#include <string>
#include <vector>

namespace vltr::cfg::test {

struct Shown {
  QString caption;
  QString text;
};

class FakePrompter : public Prompter {
public:
  void message(QWidget *, const QString &caption, const QString &text, Icon) override {
    shown.push_back({caption, text});
  }
  bool askYesNo(QWidget *, const QString &caption, const QString &text) override {
    shown.push_back({caption, text});
    if (answers.empty())
      return false;
    bool answer = answers.front();
    answers.pop_front();
    return answer;
  }
  // Captions of everything shown, in order.
  std::vector<QString> captions() const {
    std::vector<QString> result;
    for (const Shown &each : shown)
      result.push_back(each.caption);
    return result;
  }
  std::vector<Shown> shown;
  std::deque<bool> answers;
};

class FakeLauncher : public Launcher {
public:
  bool startDetached(const QString &program, const QStringList &arguments) override {
    started.push_back(QStringList{program} + arguments);
    return true;
  }
  std::vector<QStringList> started;
};

// Installs the fakes in the utility's state for one test.
class FakeSeams {
public:
  FakeSeams() {
    UtilityState &state = utilityState();
    savedPrompter_ = state.prompter;
    savedLauncher_ = state.launcher;
    state.prompter = &prompter;
    state.launcher = &launcher;
  }
  ~FakeSeams() {
    utilityState().prompter = savedPrompter_;
    utilityState().launcher = savedLauncher_;
  }
  FakePrompter prompter;
  FakeLauncher launcher;

private:
  Prompter *savedPrompter_;
  Launcher *savedLauncher_;
};

// Companion programs that answer each call from a function of its arguments.
class ScriptedServer : public ServerCommands {
public:
  using Script = std::function<CommandResult(const std::vector<std::string> &arguments)>;
  explicit ScriptedServer(Script script) : script_(std::move(script)) {}
  bool isRemote() const override { return false; }
  CommandResult run(const std::string &program, const std::vector<std::string> &arguments,
                    const std::string &, const std::function<void(std::string_view)> &,
                    std::chrono::milliseconds) override {
    std::vector<std::string> call{program};
    call.insert(call.end(), arguments.begin(), arguments.end());
    calls.push_back(call);
    return script_(arguments);
  }
  // How many calls began with this verb.
  int count(const std::string &verb) const {
    int n = 0;
    for (const auto &call : calls)
      n += call.size() > 1 && call[1] == verb ? 1 : 0;
    return n;
  }
  std::vector<std::vector<std::string>> calls;

private:
  Script script_;
};

inline CommandResult exited(int code, std::string out = {}, std::string err = {}) {
  CommandResult result;
  result.started = true;
  result.exitCode = code;
  result.output = std::move(out);
  result.error = std::move(err);
  return result;
}

// A page whose OK writes one value, marks it written, and runs the apply step.
class ValuePage : public SheetPage {
public:
  ValuePage(SheetServices &sheet, int index, QWidget *parent) : SheetPage(sheet, index, parent) {}
  QString caption() const override { return "Page " + QString::number(index()); }
  QString helpTopic() const override { return "#Topic" + QString::number(index()); }
  bool onOK() override {
    ++okCalls;
    if (refuseOK)
      return false;
    vlREG_WriteString(VLTR_ROOT_KEY, "Page" + std::to_string(index()), "written");
    sheet().applyStep(*this);
    return true;
  }
  void onCancel() override { ++cancelCalls; }
  bool onKillActive() override {
    ++leaveCalls;
    return !refuseLeave;
  }
  int onQuerySiblings(int code, std::intptr_t argument) override {
    if (code == kQueryRestartAutomatically && restartBox) {
      *reinterpret_cast<int *>(argument) = *restartBox ? 1 : 0;
      return 1;
    }
    return SheetPage::onQuerySiblings(code, argument);
  }
  void markChanged() { sheet().setModified(true); }

  int okCalls = 0;
  int cancelCalls = 0;
  int leaveCalls = 0;
  bool refuseOK = false;
  bool refuseLeave = false;
  std::optional<bool> restartBox; // the Settings page's check box
};

} // namespace vltr::cfg::test
