// What the page tests share: a sheet that records what its pages ask of it,
// companion programs run from this build tree, a private registry and log
// per test, and an answerer for the message boxes the pages show.
#pragma once

#include "configutil/frame/sheet_page.h"
#include "configutil/remote/server_commands.h"
#include "tests/support/test_support.h"

#include <QMessageBox>
#include <QTimer>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vltr::cfg::test {

// Runs the companion tools of this build (tools/NAME) as the local server
// does, and remembers every command line and input it was given.
class LocalServerCommands : public ServerCommands {
public:
  struct Call {
    std::string program;
    std::vector<std::string> arguments;
    std::string input;
  };

  bool isRemote() const override { return remote; }
  CommandResult run(const std::string &program, const std::vector<std::string> &arguments,
                    const std::string &input, const std::function<void(std::string_view)> &onLine,
                    std::chrono::milliseconds timeout) override;

  bool remote = false;
  std::vector<Call> calls;
  // Replaces the answer of one program (a failing or unreachable spooler).
  std::map<std::string, CommandResult> cannedResults;
};

// The sheet side of the contract: records Apply-button changes and apply
// steps, routes sibling queries to the pages it was given.
class FakeSheet : public SheetServices {
public:
  QString serverName() const override { return server_; }
  void setModified(bool modified) override { modified_ = modified; }
  int querySiblings(const SheetPage &asking, int code, std::intptr_t argument) override;
  void applyStep(const SheetPage &page) override { appliedBy.push_back(page.index()); }
  void launchHelp(const QString &topic) override { helpTopics.push_back(topic); }
  ServerCommands &server() override { return commands; }
  CServiceController &serviceController() override;

  void setServerName(const QString &name) { server_ = name; }
  bool modified() const { return modified_; }
  void addPage(SheetPage *page) { pages.push_back(page); }

  LocalServerCommands commands;
  std::vector<SheetPage *> pages;
  std::vector<int> appliedBy;
  std::vector<QString> helpTopics;

private:
  QString server_;
  bool modified_ = false;
};

// A message box as the user saw it.
struct ShownMessage {
  QString caption;
  QString text;
};

// While alive, answers every message box the moment it opens (with the
// queued answers in turn, then OK or Yes) and collects the messages shown
// through the log's show flag.
class MessageAnswerer {
public:
  MessageAnswerer();
  ~MessageAnswerer();

  void answerNext(QMessageBox::StandardButton button) { answers_.push_back(button); }
  std::vector<ShownMessage> boxes;
  std::vector<std::string> logged; // shown through the log

  // Every text shown, boxes and log lines alike, for "was this ever shown".
  std::vector<std::string> allTexts() const;

private:
  void poll();

  QTimer timer_;
  std::deque<QMessageBox::StandardButton> answers_;
};

// A private registry (VLTR_REGISTRY, with its state file) and log file for
// one test, filled from .reg text written under the service root key.
class RegistryFixture {
public:
  RegistryFixture();
  ~RegistryFixture();

  // Writes the registry: rootValues as the lines under CurrentVersion,
  // extraKeys as whole sections ("[...]\n...") appended after it.
  void write(const std::string &rootValues, const std::string &extraKeys = "");
  std::string registryText() const;
  std::string logText() const;
  const vltr::test::TempDir &dir() const { return dir_; }

  static std::string rootSection();

private:
  vltr::test::TempDir dir_;
};

// Saves a widget's look as a PNG under the build tree's screenshot folder.
void saveScreenshot(QWidget &widget, const std::string &name);

} // namespace vltr::cfg::test
