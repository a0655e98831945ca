#pragma once
// What supervision publishes after every monitoring cycle, every sequence step and every
// command: a plain, copyable value that a view renders (the main window, and any other view or
// publisher), never a widget. A reading that could not be made in the last cycle has no value.
#include "runs/RunTypes.h"
#include "supervision/Alarms.h"
#include "zones/SequenceProgress.h"
#include "platform/IndexedArray.h"
#include "logging/LogSetupRecord.h"
#include "setup/SetupRecord.h"

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

struct SupplyStatus {
  bool fitted = false;  // the output board has the supply's channel (the 8-channel board has 9)
  QString name;
  bool enabled = false;
  double setVolts = 0;
  double tolerance = 0;
  // In force: during its zone's power-up or power-down, the one that sequence started with.
  int upStep = 0;
  int downStep = 0;
  std::optional<double> readVolts;  // none: not measured in the last cycle
  std::optional<double> readAmps;
};

enum class ZoneState { Stopped, PoweringUp, Running, PoweringDown, Tripped };

struct ZoneStatus {
  QString name;
  ZoneState state = ZoneState::Stopped;
  bool started = false;  // started and neither stopped nor reset since: Stop is what it offers
  bool stillPowered = false;  // its switch-off is not confirmed by its readings: the alarm is raised
  QString resetBy;            // "over-temperature", "oven fault": what reset it, until it starts again
};

struct OvenStatus {
  uint64_t number = 0;                  // counts the publications, 1 for the first
  std::optional<QDateTime> cycleClock;  // the clock as the last cycle read it; none before one
  PsArray<SupplyStatus> supplies;
  ZoneArray<ZoneStatus> zones;
  SequenceProgress sequence;            // a power-up or power-down in progress (zone 0: none)

  std::optional<int> actualTemp;        // whole degrees Celsius; none: not read in the last cycle
  int setTemp = 0;                      // the set point in force
  QString cooling;                      // "cooling to 72 °C, limit 80 °C" while the limit follows a cooling chamber
  bool tempControlOn = false;
  bool overTempFault = false;
  bool ovenFault = false;
  bool tempSensorFault = false;
  bool vppOn = false;

  bool logging = false;                 // the data log is written
  QString logFile;                      // while it is: its file and when its next lines are due
  QDateTime nextLogLine;
  QString logFailure;                   // while its lines are not written: why ("Disk full.") and since when
  QDateTime logFailingSince;
  bool guarded = false;                 // the guard process watches this program
  bool windowAnswering = true;          // the window took a published status within kWindowSilenceMs
  bool unguarded = false;               // its guard has ended and no new one could be started
  AlarmsStatus alarms;                  // the alarm list and which kinds drive the alarm line
  RunStatus run;                        // the burn-in run in progress (phase None: none)

  TSetupRecord setup{};                 // the setup record in force, which the settings dialogs open on
  TLogSetupRecord logSetup{};           // the log setup in force, which the log dialog starts from
};

// "stopped", "powering up", "running", "powering down" or "tripped".
QString ZoneStateName(ZoneState state);

// The zone's supplies that the output board drives, as the status says: what a view lists.
std::vector<int> FittedSupplies(const OvenStatus& status, int zone);
