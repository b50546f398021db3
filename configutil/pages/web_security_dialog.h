// The "Web Security..." dialog of the Settings page: the web logon mode, the
// session time-out, the Administrators password and the list of client
// addresses allowed to see the web reports. It works on a copy of the
// page's values and hands them back only on OK. The password fields are
// masked and their texts never leave this dialog but as the new password.
#pragma once

#include "settings/settings_table.h"

#include <QDialog>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace vltr::cfg {

inline constexpr std::uint32_t kLogonAlways = 1;
inline constexpr std::uint32_t kLogonForChanges = 2;
inline constexpr std::uint32_t kLogonNever = 3;

// Without stored values: what the web server then uses.
struct WebSecuritySettings {
  std::uint32_t logonMode = settings::describe(settings::kWebSessionLogon).defaultNumber;
  std::uint32_t sessionTimeoutMinutes =
      settings::describe(settings::kWebSessionTimeout).defaultNumber;
  std::string password;
  std::vector<std::string> addresses;
};

class CWebSecurityDlg : public QDialog {
public:
  CWebSecurityDlg(const WebSecuritySettings &settings, std::function<void(const QString &)> help,
                  QWidget *parent = nullptr);

  // After OK: the values to keep, and whether the address list changed.
  WebSecuritySettings result() const { return result_; }
  bool addressesChanged() const { return changed_; }
  void accept() override;

private:
  void addAddress();
  void editAddress();
  void removeAddress();
  void updateButtons();
  QStringList listedAddresses() const;

  WebSecuritySettings stored_;
  WebSecuritySettings result_;
  bool changed_ = false;
  std::function<void(const QString &)> help_;

  QRadioButton *alwaysButton_ = nullptr;
  QRadioButton *changesButton_ = nullptr;
  QRadioButton *neverButton_ = nullptr;
  QLineEdit *timeoutEdit_ = nullptr;
  QLineEdit *currentPassword_ = nullptr;
  QLineEdit *newPassword_ = nullptr;
  QLineEdit *confirmPassword_ = nullptr;
  QListWidget *addressList_ = nullptr;
  QPushButton *editButton_ = nullptr;
  QPushButton *removeButton_ = nullptr;
};

} // namespace vltr::cfg
