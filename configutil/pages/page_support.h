// What the utility's pages share: the program title their message boxes
// carry, the input check vlTRUTL_ValidateEntry, message boxes, numeric edits
// that cannot hold a number out of range, and the lines of a companion
// program's output.
#pragma once

#include "configutil/remote/server_commands.h"
#include "settings/settings_table.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QLineEdit;
class QWidget;

namespace vltr::cfg {

inline constexpr const char *kProgramTitle = "Velorin Trelli Monitor Configuration Utility";
inline constexpr const char *kUtilityLogModule = "vlTRPrintQCfg";
inline constexpr const char *kCheckLogModule = "vlTRUTL";

// True when the edit holds a character other than a blank. Otherwise selects
// its text, gives it the focus and reports "You must enter a valid " and the
// field's name to the user through the log.
bool vlTRUTL_ValidateEntry(QLineEdit *edit, const char *fieldName);
// The same for a multi-line or combo text that has no selection of its own.
bool vlTRUTL_ValidateText(QWidget *field, const QString &text, const char *fieldName);

// A warning box with an OK button.
void showWarning(QWidget *parent, const QString &text, const QString &caption = kProgramTitle);
// A question with Yes and No; true for Yes.
bool askYesNo(QWidget *parent, const QString &text, const QString &caption);
// Selects the edit's text and gives it the focus, after a refused value.
void focusField(QLineEdit *edit);

// Limits an edit to decimal digits, at most maxDigits of them (at most 9, so
// every value fits a signed 32-bit number).
void makeNumericEdit(QLineEdit *edit, int maxDigits);
// The edit's number; 0 for an empty edit, as the service reads a missing value.
std::uint32_t editNumber(const QLineEdit *edit);
// Shows a number in an edit without marking anything changed.
void setEditNumber(QLineEdit *edit, std::uint32_t value);

// The lines of a companion program's output with "\\", "\n" and "\r" turned
// back into the characters; nullopt when it could not run or failed.
std::optional<std::vector<std::string>> outputLines(const CommandResult &result);

// Writes a value of the settings table under the name the utility has always
// written it with (settings/utility_names.h): on a key the page holds open,
// or at path (the value's own key when empty). True when stored; a value of
// another kind in the table is not written. Scrambled values go through
// settings::writeText.
bool storeNumber(VLREGKEY key, settings::Setting setting, std::uint32_t value, int number = 0);
bool storeFlag(VLREGKEY key, settings::Setting setting, bool value, int number = 0);
bool storeText(VLREGKEY key, settings::Setting setting, const std::string &value, int number = 0);
bool storeNumber(settings::Setting setting, std::uint32_t value, const std::string &path = {});
bool storeText(settings::Setting setting, const std::string &value, const std::string &path = {});

// QString and the registry's byte strings (UTF-8 passes through).
inline std::string toBytes(const QString &text) {
  return text.toStdString();
}
inline QString fromBytes(const std::string &text) {
  return QString::fromStdString(text);
}

} // namespace vltr::cfg
