// Choosing the server: the server name dialog (with its connection test) and
// the server list dialog it opens.
#pragma once

#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace vltr::cfg {

inline constexpr const char *kLocalServerEntry = "--- Connect to the Local Server ---";

// The names the server list offers besides the local entry: hosts of the
// user's SSH configuration and known hosts ($VLTR_SSH_CONFIG instead of
// ~/.ssh/config when set), without this computer, sorted.
std::vector<std::string> sshServerNames();

class CServerListDlg : public QDialog {
public:
  explicit CServerListDlg(QWidget *parent = nullptr,
                          std::vector<std::string> names = sshServerNames());
  // The chosen entry once the dialog ended with OK.
  QString selected() const { return selected_; }
  QListWidget *list() const { return list_; }

private:
  void onOK();

  QListWidget *list_;
  QString selected_;
};

class CServerConnectDlg : public QDialog {
public:
  // connect tries a server's registry (vlREG_ConnectRemote): 0 when
  // connected, else nonzero with the reason in *reason.
  using Connector = std::function<int(const std::string &server, std::string *reason)>;

  explicit CServerConnectDlg(Connector connector, QWidget *parent = nullptr);
  // The selected server once the dialog ended with OK; empty for this computer.
  QString server() const { return server_; }
  QLineEdit *nameField() const { return name_; }
  QLabel *statusLine() const { return status_; }
  // The list dialog "..." opens; a test answers it.
  std::function<QString()> chooseFromList;

private:
  void onOK();
  void setBusy(bool busy);

  Connector connector_;
  QLineEdit *name_;
  QLabel *status_;
  QPushButton *browse_;
  QPushButton *ok_;
  QPushButton *cancel_;
  QString server_;
};

// The message shown when a server's registry cannot be reached.
void showUnableToConnect(QWidget *parent);

} // namespace vltr::cfg
