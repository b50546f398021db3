// The server name and server list dialogs.
#include "configutil/frame/server_dialogs.h"

#include "configutil/frame/ssh_hosts.h"
#include "configutil/frame/utility_state.h"
#include "foundation/vlTRLog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdlib>
#include <unistd.h>

namespace vltr::cfg {

namespace {

// The first kMaxHostFileBytes of a file, empty when it cannot be read.
std::string readBounded(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return {};
  return file.read(kMaxHostFileBytes).toStdString();
}

// This computer's host name.
std::string localComputerName() {
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  return host;
}

} // namespace

// The hosts of the user's SSH files for the server list.
std::vector<std::string> sshServerNames() {
  QString config = QDir::homePath() + "/.ssh/config";
  QString known = QDir::homePath() + "/.ssh/known_hosts";
  if (const char *own = std::getenv("VLTR_SSH_CONFIG"); own != nullptr && *own != '\0') {
    config = QString::fromLocal8Bit(own);
    known.clear(); // a configuration of its own names its own known hosts
  }
  std::vector<std::string> names = hostsFromSshConfig(readBounded(config));
  if (!known.isEmpty()) {
    std::vector<std::string> more = hostsFromKnownHosts(readBounded(known));
    names.insert(names.end(), more.begin(), more.end());
  }
  return serverListEntries(names, localComputerName());
}

// The connection failure message box.
void showUnableToConnect(QWidget *parent) {
  utilityState().prompter->message(
      parent, "Unable to Connect",
      "Unable to connect to the requested server. Please check that the name is correct, the "
      "server is available on the network, and you have sufficient permissions to access it's "
      "Registry database ...",
      Prompter::Icon::Warning);
}

// The list: the local entry, then the names given.
CServerListDlg::CServerListDlg(QWidget *parent, std::vector<std::string> names) : QDialog(parent) {
  setWindowTitle("Please select the Server you wish to Configure");
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("Which Server would you like to connect to ...?", this));
  list_ = new QListWidget(this);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->addItem(kLocalServerEntry);
  for (const std::string &name : names)
    list_->addItem(QString::fromStdString(name));
  layout->addWidget(list_);
  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &CServerListDlg::onOK);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(list_, &QListWidget::itemDoubleClicked, this, &CServerListDlg::onOK);
  resize(360, 300);
}

// Returns the selection, or asks for one.
void CServerListDlg::onOK() {
  QListWidgetItem *item = list_->currentItem();
  if (item == nullptr || !item->isSelected()) {
    utilityState().prompter->message(this, "Trelli Monitor Configuration Utility",
                                     "Please select the server you wish to connect to  ...",
                                     Prompter::Icon::Warning);
    return;
  }
  selected_ = item->text();
  accept();
}

// The name field with the local entry, the list button and the status line.
CServerConnectDlg::CServerConnectDlg(Connector connector, QWidget *parent)
    : QDialog(parent), connector_(std::move(connector)) {
  setWindowTitle("Velorin Trelli Monitors");
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(
      new QLabel("Please enter the server running the Monitor you wish to configure ...", this));
  auto *row = new QHBoxLayout;
  name_ = new QLineEdit(kLocalServerEntry, this);
  name_->setMaxLength(259);
  browse_ = new QPushButton("...", this);
  browse_->setFixedWidth(32);
  row->addWidget(name_);
  row->addWidget(browse_);
  layout->addLayout(row);
  status_ = new QLabel(this);
  status_->setWordWrap(true);
  layout->addWidget(status_);
  auto *buttons = new QDialogButtonBox(this);
  ok_ = buttons->addButton(QDialogButtonBox::Ok);
  cancel_ = buttons->addButton(QDialogButtonBox::Cancel);
  layout->addWidget(buttons);
  connect(ok_, &QPushButton::clicked, this, &CServerConnectDlg::onOK);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  chooseFromList = [this]() -> QString {
    CServerListDlg list(this);
    return list.exec() == QDialog::Accepted ? list.selected() : QString();
  };
  connect(browse_, &QPushButton::clicked, this, [this] {
    QString chosen = chooseFromList();
    if (!chosen.isEmpty())
      name_->setText(chosen);
  });
  resize(420, 150);
}

// Disables the controls while a connection is tried.
void CServerConnectDlg::setBusy(bool busy) {
  name_->setEnabled(!busy);
  ok_->setEnabled(!busy);
  cancel_->setEnabled(!busy);
  browse_->setEnabled(!busy);
}

// Takes the name, connects when it is a server name, and closes or says why not.
void CServerConnectDlg::onOK() {
  QString text = name_->text();
  if (text.size() > 3 && text.startsWith("---")) {
    text.clear();
    name_->clear();
  }
  setBusy(true);
  status_->setText("Connecting, please wait ...");
  repaint();
  std::string reason;
  int failed = text.size() > 3 ? connector_(text.toStdString(), &reason) : 0;
  setBusy(false);
  status_->clear();
  if (failed != 0) {
    // The reason stays in the status line: the message box cannot say which
    // of the host, the key or the tools on the host is at fault.
    status_->setText(QString::fromStdString(reason));
    vlLog_Line(kLogWarning, "vlTRPrintQCfg", "CServerConnectDlg::OnOK", "ssss",
               "Unable to connect to ", text.toStdString().c_str(), ": ", reason.c_str());
    showUnableToConnect(this);
    return;
  }
  server_ = text;
  accept();
}

} // namespace vltr::cfg
