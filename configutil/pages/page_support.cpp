// See page_support.h.
#include "configutil/pages/page_support.h"
#include "foundation/name_lines.h"

#include "foundation/vlTRLog.h"
#include "settings/utility_names.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpressionValidator>

#include <algorithm>

namespace vltr::cfg {

// Checks one field's text; reports the field by name when it is blank.
static bool reportBlank(const QString &text, const char *fieldName) {
  // A field holding only blanks counts as empty, so "   " is refused. The refusal is reported
  // through the log at error level.
  if (!text.trimmed().isEmpty())
    return true;
  vlLog_Write(kLogError, 1, nullptr, kCheckLogModule, "vlTRUTL_ValidateEntry", "ss",
              "You must enter a valid ", fieldName);
  return false;
}

// A blank entry gets its text selected and the focus, so the user can retype straight away.
bool vlTRUTL_ValidateEntry(QLineEdit *edit, const char *fieldName) {
  if (reportBlank(edit->text(), fieldName))
    return true;
  focusField(edit);
  return false;
}

// Only the focus is given here, since the widget may have no text selection of its own.
bool vlTRUTL_ValidateText(QWidget *field, const QString &text, const char *fieldName) {
  if (reportBlank(text, fieldName))
    return true;
  field->setFocus();
  return false;
}

void showWarning(QWidget *parent, const QString &text, const QString &caption) {
  QMessageBox::warning(parent, caption, text);
}

bool askYesNo(QWidget *parent, const QString &text, const QString &caption) {
  return QMessageBox::question(parent, caption, text, QMessageBox::Yes | QMessageBox::No) ==
         QMessageBox::Yes;
}

void focusField(QLineEdit *edit) {
  edit->selectAll();
  edit->setFocus();
}

void makeNumericEdit(QLineEdit *edit, int maxDigits) {
  // maxDigits is clamped to 1..9, so 12 becomes 9 and 0 becomes 1. The pattern allows zero digits,
  // so an empty edit is accepted and reads as 0.
  maxDigits = std::clamp(maxDigits, 1, 9);
  edit->setMaxLength(maxDigits);
  edit->setValidator(new QRegularExpressionValidator(
      QRegularExpression(QStringLiteral("[0-9]{0,%1}").arg(maxDigits)), edit));
}

// Surrounding blanks are trimmed; empty or unparsable text gives 0, the same value as a missing
// one.
std::uint32_t editNumber(const QLineEdit *edit) {
  bool ok = false;
  const std::uint32_t value = edit->text().trimmed().toUInt(&ok);
  return ok ? value : 0;
}

void setEditNumber(QLineEdit *edit, std::uint32_t value) {
  edit->setText(QString::number(value));
}

std::optional<std::vector<std::string>> outputLines(const CommandResult &result) {
  // A command that did not start, timed out or exited non-zero all give nullopt, so callers cannot
  // tell these cases apart.
  if (!result.started || result.timedOut || result.exitCode != 0)
    return std::nullopt;
  return SplitNameLines(result.output);
}

namespace {

using settings::Kind;

// An empty path means the setting's own key, taken from the settings table.
std::string pathOf(settings::Setting setting, const std::string &path) {
  return path.empty() ? settings::keyPath(settings::describe(setting).key) : path;
}

// A value is written only as the kind the table gives it.
bool isKind(settings::Setting setting, Kind kind) {
  return settings::describe(setting).kind == kind;
}

} // namespace

// The kind is checked before any registry call, so a setting of another kind returns false without
// writing. number picks the numbered variant of the value name.
bool storeNumber(VLREGKEY key, settings::Setting setting, std::uint32_t value, int number) {
  return isKind(setting, Kind::Number) &&
         vlREG_WriteKeyNumber(key, settings::utilityValueName(setting, number), value) == VLREG_OK;
}

bool storeFlag(VLREGKEY key, settings::Setting setting, bool value, int number) {
  return isKind(setting, Kind::Flag) &&
         vlREG_WriteKeyFlag(key, settings::utilityValueName(setting, number), value) == VLREG_OK;
}

bool storeText(VLREGKEY key, settings::Setting setting, const std::string &value, int number) {
  return isKind(setting, Kind::Text) &&
         vlREG_WriteKeyString(key, settings::utilityValueName(setting, number), value) == VLREG_OK;
}

bool storeNumber(settings::Setting setting, std::uint32_t value, const std::string &path) {
  return isKind(setting, Kind::Number) &&
         vlREG_WriteNumber(pathOf(setting, path), settings::utilityValueName(setting), value) ==
             VLREG_OK;
}

bool storeText(settings::Setting setting, const std::string &value, const std::string &path) {
  return isKind(setting, Kind::Text) &&
         vlREG_WriteString(pathOf(setting, path), settings::utilityValueName(setting), value) ==
             VLREG_OK;
}

} // namespace vltr::cfg
