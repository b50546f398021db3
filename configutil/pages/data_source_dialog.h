// The dialog behind the Logging page's data source "..." button: a name, an
// installed driver, the database and whether the source is the user's own
// or the system's. OK creates it through odbc_data_sources.h.
#pragma once

#include "configutil/pages/odbc_data_sources.h"

#include <QDialog>

class QComboBox;
class QLineEdit;
class QRadioButton;

namespace vltr::cfg {

class CDataSourceDlg : public QDialog {
public:
  explicit CDataSourceDlg(QWidget *parent = nullptr);

  // The source created on OK.
  const NewDataSource &created() const { return source_; }
  void accept() override;

private:
  NewDataSource source_;
  QLineEdit *nameEdit_ = nullptr;
  QComboBox *driverCombo_ = nullptr;
  QLineEdit *databaseEdit_ = nullptr;
  QRadioButton *systemButton_ = nullptr;
};

} // namespace vltr::cfg
