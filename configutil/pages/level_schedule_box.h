// The alert levels and the weekday and time window of one recipient, as
// both the contact dialog and the Alert Engine file dialog edit them: a
// multi-selection list of the ten levels with Clear and Select All, and a
// schedule box with two "HH:mm" pickers and seven day boxes. The stored form
// is the service's: a level mask (bit n-1 for level n), a seven-character
// "0"/"1" day mask from Sunday, and "%H:%M" times, all empty without a
// schedule.
#pragma once

#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <string>

class QCheckBox;
class QListWidget;
class QTimeEdit;

namespace vltr::cfg {

// The levels of a mask as their numbers joined by commas ("1,2,5,10").
QString LevelsText(std::uint32_t levels);

// A recipient's window as stored; all empty when there is no schedule.
struct AlertSchedule {
  std::string mask;
  std::string startTime;
  std::string endTime;
};

class LevelScheduleBox : public QWidget {
  Q_OBJECT
public:
  explicit LevelScheduleBox(QWidget *parent = nullptr);

  // Shows a stored mask and window; a day mask that is not seven characters
  // long means no schedule.
  void setLevels(std::uint32_t levels);
  void setSchedule(const AlertSchedule &schedule);

  std::uint32_t levels() const;
  AlertSchedule schedule() const;

  // Checks what OK needs, in order: a level, then with a schedule two
  // different times and a day. Shows the refusal and returns false.
  bool validate();

signals:
  void changed();

private:
  void applyScheduleBox();

  QListWidget *levelList_ = nullptr;
  QCheckBox *scheduleBox_ = nullptr;
  QTimeEdit *startEdit_ = nullptr;
  QTimeEdit *endEdit_ = nullptr;
  std::array<QCheckBox *, 7> dayBoxes_{};
};

} // namespace vltr::cfg
