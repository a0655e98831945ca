#pragma once
// Run > Start Run: a profile of profiles/ (with its total time and chart), a name for the run,
// a lot text per zone and the zones the run powers. Only zones that are stopped can be chosen:
// one running, being switched or tripped is shown disabled with why. Start builds the run's
// request from a fresh read of the profile's file; supervision checks it again.
#include "dialogs/DialogKit.h"
#include "platform/IndexedArray.h"
#include "runs/ProfileFolder.h"
#include "runs/RunTypes.h"

#include <QDateTime>
#include <optional>

class ProfileChart;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;

// A zone as the dialog offers it.
struct RunZoneChoice {
  QString name;         // the zone's name: its lot text unless the operator types another
  QString unavailable;  // why it cannot be powered by a new run ("running: stop it first"); empty when it can
  bool suppliesEnabled = false;  // a supply of it is enabled: chosen at first when available
};
// What the dialog starts from: the zones as last published, the chamber's reading (the first
// ramp's start; none: 25 °C) and the time for the default run name.
struct StartRunContext {
  ZoneArray<RunZoneChoice> zones;
  std::optional<int> chamberTemp;
  QDateTime now;
};

class StartRunDialog : public PlainDialog {
  Q_OBJECT
 public:
  explicit StartRunDialog(const StartRunContext& context, const QString& folder = kProfilesFolder, QWidget* parent = nullptr);

  QListWidget* profileList = nullptr;  // the readable profiles only
  QLabel* totalLabel = nullptr;
  ProfileChart* chart = nullptr;
  QLineEdit* runNameEdit = nullptr;
  ZoneArray<QCheckBox*> zoneChecks{};
  ZoneArray<QLineEdit*> lotEdits{};
  ZoneArray<QLabel*> zoneWhyLabels{};  // why a zone cannot be chosen
  QLabel* problemLabel = nullptr;

  // Start: the request, or none with the refusal shown and marked.
  std::optional<RunRequest> typedRequest();
  const std::optional<RunRequest>& request() const { return request_; }
  // The default run name for a profile: "<profile> <yyyy-MM-dd HH:mm>", within kMaxRunName.
  static QString DefaultRunName(const QString& profile, const QDateTime& now);

 private:
  void ShowProfile(int row);
  void Refuse(const QString& text);
  void StartClicked();

  std::vector<ProfileFileEntry> readable_;
  StartRunContext context_;
  int startTemp_;
  bool nameTyped_ = false;  // the operator has typed a name: a new profile choice keeps it
  std::optional<RunRequest> request_;
};

// Opens the dialog on profiles/; the request on Start, none on Cancel.
std::optional<RunRequest> AskStartRun(const StartRunContext& context, QWidget* parent);
