#pragma once
// Run > Profiles: the profile files of profiles/ listed, created, edited, checked against what
// the oven can follow, saved (whole, atomically) and deleted, with the chart of the set point
// from 25 °C. A file that is not understood is listed as refused with its problem and cannot be
// edited here until it is mended by hand. No run depends on the editor: a run reads its
// profile when it starts.
#include "dialogs/DialogKit.h"
#include "runs/ProfileFolder.h"

#include <QStringList>
#include <optional>
#include <variant>
#include <vector>

class ProfileChart;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QTableWidget;

class ProfileEditorDialog : public PlainDialog {
  Q_OBJECT
 public:
  // The segments table's columns.
  enum Column { KindColumn, TemperatureColumn, RateColumn, DurationColumn, HoldbackColumn, ColumnCount };

  explicit ProfileEditorDialog(const QString& folder = kProfilesFolder, QWidget* parent = nullptr);

  QListWidget* profileList = nullptr;
  QLineEdit* nameEdit = nullptr;
  QLineEdit* fileEdit = nullptr;      // the file's name without ".ini"
  QLineEdit* holdbackEdit = nullptr;  // °C, or off
  QLineEdit* repeatEdit = nullptr;
  QComboBox* endBox = nullptr;        // off, hold
  QTableWidget* segmentTable = nullptr;
  QLabel* problemLabel = nullptr;     // the refusal under the fields, or what was done
  ProfileChart* chart = nullptr;

  // Reads the folder again and selects the file at path when it is listed.
  void reload(const QString& path = {});
  // Shows the listed file at row (a refused one: its problem, the fields cleared and locked);
  // false when there are unsaved changes and the operator keeps them.
  bool openProfile(int row);
  // Empties the fields for a new profile (after asking about unsaved changes).
  void newProfile();
  // Appends a segment (a soak at the last segment's temperature), removes or moves the current.
  void addSegment();
  void removeSegment();
  void moveSegment(int by);
  // Checks the fields; marks and tells the first value refused. The profile when it can run.
  std::optional<TempProfile> check();
  // Check, then writes profiles/<file>.ini; true when saved.
  bool save();
  // Deletes the listed file at the current row after asking.
  void deleteProfile();
  // The kind, temperature, rate, duration and holdback cells as typed.
  void setSegmentRow(int row, SegmentKind kind, const QStringList& texts);
  bool cellMarkedRefused(int row, int column) const;
  bool hasUnsavedChanges() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // What the fields hold, to tell unsaved changes.
  struct FormTexts {
    QStringList fields;
    std::vector<QStringList> rows;
    bool operator==(const FormTexts&) const = default;
  };
  FormTexts Texts() const;
  void ShowProfile(const TempProfile& profile, const QString& baseName);
  void ClearFields();
  void LockFields(bool locked);
  void InsertRow(int row);
  QComboBox* KindBox(int row) const;
  SegmentKind KindAt(int row) const;
  void ShowKindCells(int row);
  QString CellText(int row, int column) const;
  // The temperature, rate, duration and holdback cells as typed.
  QStringList RowCells(int row) const;
  // The profile as typed, each value converted, or the first value that is not one.
  using Typed = std::variant<TempProfile, ProfileProblem>;
  Typed TypedValues() const;
  // The same, the value that is not one marked.
  std::optional<TempProfile> TypedProfile();
  void MarkProblem(const ProfileProblem& problem);
  void MarkCell(int row, int column, const QString& text);
  void MarkBox(QLineEdit* box, const QString& text);
  void ClearMarks();
  void Tell(const QString& text, bool refusal);
  void RefreshChart();
  // True when there is nothing unsaved, or the operator discards it.
  bool DiscardChangesAsked();
  void CloseAsked();

  QString folder_;
  std::vector<ProfileFileEntry> entries_;
  QString openPath_;  // the file the fields came from; empty for a new profile
  FormTexts saved_;   // the fields as opened or last saved
  QWidget* form_ = nullptr;
  int shownRow_ = -1;
};

// Menu Run > Profiles: the editor on profiles/, until the operator closes it.
void EditProfiles(QWidget* parent);
