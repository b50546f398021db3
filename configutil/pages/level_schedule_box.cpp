// See level_schedule_box.h.
#include "configutil/pages/level_schedule_box.h"

#include "configutil/pages/page_support.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTime>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace vltr::cfg {

namespace {

// Ten levels map to the low ten bits, with level 1 at bit 0 and level 10 at bit 9. The days run
// from Sunday to Saturday, which is the order of the seven mask characters.
constexpr int kLevelCount = 10;
constexpr std::array<const char *, 7> kDayNames = {"Sun",   "Mon", "Tues", "Weds",
                                                   "Thurs", "Fri", "Sat"};

// A stored "HH:MM" time; 00:00 when the text holds no colon.
QTime parseTime(const std::string &text) {
  // Hours and minutes go through atoi, so "7:5" gives 07:05 and a non-numeric part reads as 0. An
  // out-of-range time such as "25:00" fails isValid and also falls back to 00:00.
  const auto colon = text.find(':');
  if (colon == std::string::npos)
    return QTime(0, 0);
  const int hours = std::atoi(text.substr(0, colon).c_str());
  const int minutes = std::atoi(text.substr(colon + 1).c_str());
  const QTime time(hours, minutes);
  return time.isValid() ? time : QTime(0, 0);
}

} // namespace

// Lists the set levels in ascending order, separated by commas: 5 (bits 0 and 2) gives "1,3". Bits
// above the tenth are ignored, and 0 gives an empty string.
QString LevelsText(std::uint32_t levels) {
  QStringList numbers;
  for (int level = 1; level <= kLevelCount; ++level) {
    if (levels & (1u << (level - 1)))
      numbers << QString::number(level);
  }
  return numbers.join(QLatin1Char(','));
}

LevelScheduleBox::LevelScheduleBox(QWidget *parent) : QWidget(parent) {
  auto *layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);

  auto *levelGroup = new QGroupBox(QStringLiteral("Trigger on Alert Levels"));
  auto *levelLayout = new QVBoxLayout(levelGroup);
  levelList_ = new QListWidget;
  levelList_->setObjectName(QStringLiteral("levelList"));
  levelList_->setSelectionMode(QAbstractItemView::MultiSelection);
  for (int level = 1; level <= kLevelCount; ++level)
    levelList_->addItem(QStringLiteral("Alert Level %1").arg(level));
  auto *clearButton = new QPushButton(QStringLiteral("Clear"));
  clearButton->setObjectName(QStringLiteral("clearLevels"));
  auto *allButton = new QPushButton(QStringLiteral("Select All"));
  allButton->setObjectName(QStringLiteral("selectAllLevels"));
  auto *levelButtons = new QHBoxLayout;
  levelButtons->addWidget(clearButton);
  levelButtons->addWidget(allButton);
  levelLayout->addWidget(levelList_);
  levelLayout->addLayout(levelButtons);

  auto *scheduleGroup = new QGroupBox(QStringLiteral("Schedule"));
  auto *scheduleLayout = new QGridLayout(scheduleGroup);
  scheduleBox_ = new QCheckBox(QStringLiteral("Only alert within these times and days "));
  scheduleBox_->setObjectName(QStringLiteral("scheduleBox"));
  startEdit_ = new QTimeEdit;
  startEdit_->setObjectName(QStringLiteral("startTime"));
  endEdit_ = new QTimeEdit;
  endEdit_->setObjectName(QStringLiteral("endTime"));
  for (QTimeEdit *edit : {startEdit_, endEdit_})
    edit->setDisplayFormat(QStringLiteral("HH:mm"));
  scheduleLayout->addWidget(scheduleBox_, 0, 0, 1, 4);
  scheduleLayout->addWidget(new QLabel(QStringLiteral("From : ")), 1, 0);
  scheduleLayout->addWidget(startEdit_, 1, 1);
  scheduleLayout->addWidget(new QLabel(QStringLiteral("To : ")), 1, 2);
  scheduleLayout->addWidget(endEdit_, 1, 3);
  // The days fill a four-column grid, with Sun to Weds on row 2 and Thurs to Sat on row 3. Row 4
  // is stretched to take the spare height.
  for (std::size_t day = 0; day < kDayNames.size(); ++day) {
    dayBoxes_[day] = new QCheckBox(QString::fromLatin1(kDayNames[day]));
    dayBoxes_[day]->setObjectName(QStringLiteral("day%1").arg(day));
    scheduleLayout->addWidget(dayBoxes_[day], 2 + static_cast<int>(day) / 4,
                              static_cast<int>(day) % 4);
  }
  scheduleLayout->setRowStretch(4, 1);

  layout->addWidget(levelGroup);
  layout->addWidget(scheduleGroup, 1);

  connect(clearButton, &QPushButton::clicked, levelList_, &QListWidget::clearSelection);
  connect(allButton, &QPushButton::clicked, levelList_, &QListWidget::selectAll);
  // Any edit of a level, the schedule box, a time or a day emits changed.
  connect(levelList_, &QListWidget::itemSelectionChanged, this, &LevelScheduleBox::changed);
  connect(scheduleBox_, &QCheckBox::toggled, this, [this] {
    applyScheduleBox();
    emit changed();
  });
  for (QTimeEdit *edit : {startEdit_, endEdit_})
    connect(edit, &QTimeEdit::timeChanged, this, &LevelScheduleBox::changed);
  for (QCheckBox *box : dayBoxes_)
    connect(box, &QCheckBox::toggled, this, &LevelScheduleBox::changed);
  // Disables the times and days until the schedule box is ticked.
  applyScheduleBox();
}

void LevelScheduleBox::setLevels(std::uint32_t levels) {
  // Row r stands for bit r, and bits above the tenth have no row and are dropped. Selecting rows
  // emits changed, so ContactDialog loads values before it connects to that signal.
  for (int row = 0; row < kLevelCount; ++row)
    levelList_->item(row)->setSelected((levels & (1u << row)) != 0);
}

void LevelScheduleBox::setSchedule(const AlertSchedule &schedule) {
  // A schedule counts as set only when its mask has exactly seven characters. Any other length
  // unticks the box and resets both times to 00:00; this includes the empty mask that schedule()
  // returns for no schedule. Day d is then ticked when mask character d is '1', and the && keeps a
  // mask of another length from being indexed.
  const bool scheduled = schedule.mask.size() == dayBoxes_.size();
  scheduleBox_->setChecked(scheduled);
  startEdit_->setTime(scheduled ? parseTime(schedule.startTime) : QTime(0, 0));
  endEdit_->setTime(scheduled ? parseTime(schedule.endTime) : QTime(0, 0));
  for (std::size_t day = 0; day < dayBoxes_.size(); ++day)
    dayBoxes_[day]->setChecked(scheduled && schedule.mask[day] == '1');
  applyScheduleBox();
}

std::uint32_t LevelScheduleBox::levels() const {
  std::uint32_t levels = 0;
  for (int row = 0; row < kLevelCount; ++row) {
    if (levelList_->item(row)->isSelected())
      levels |= 1u << row;
  }
  return levels;
}

// Without a ticked schedule box the result is empty, which setSchedule reads back as no schedule.
// Otherwise the mask holds '1' or '0' per day from Sunday, e.g. "0111110" for Monday to Friday,
// and both times are "HH:mm".
AlertSchedule LevelScheduleBox::schedule() const {
  if (!scheduleBox_->isChecked())
    return {};
  AlertSchedule schedule;
  for (QCheckBox *box : dayBoxes_)
    schedule.mask += box->isChecked() ? '1' : '0';
  schedule.startTime = startEdit_->time().toString(QStringLiteral("HH:mm")).toStdString();
  schedule.endTime = endEdit_->time().toString(QStringLiteral("HH:mm")).toStdString();
  return schedule;
}

// Refuses an empty level set first. With a schedule it also refuses equal start and end times and
// a week with no ticked day. Only equality is checked, so a start later than the end passes, and
// each refusal warns and focuses the control concerned.
bool LevelScheduleBox::validate() {
  if (levels() == 0) {
    showWarning(this, QStringLiteral("Please select at least one Alert Level... "));
    levelList_->setFocus();
    return false;
  }
  if (!scheduleBox_->isChecked())
    return true;
  if (startEdit_->time() == endEdit_->time()) {
    showWarning(this, QStringLiteral("The Start and End Times cannot be the same... "));
    startEdit_->setFocus();
    return false;
  }
  for (QCheckBox *box : dayBoxes_) {
    if (box->isChecked())
      return true;
  }
  showWarning(this, QStringLiteral("Please select a day... "));
  dayBoxes_[0]->setFocus();
  return false;
}

// The pickers and day boxes only mean something with a schedule.
void LevelScheduleBox::applyScheduleBox() {
  const bool enabled = scheduleBox_->isChecked();
  startEdit_->setEnabled(enabled);
  endEdit_->setEnabled(enabled);
  for (QCheckBox *box : dayBoxes_)
    box->setEnabled(enabled);
}

} // namespace vltr::cfg
