#pragma once
// What a close leaves switched on. Once the program has closed nothing supervises the oven,
// so the operator's close asks first whenever a zone is powered or being switched or
// temperature control is on.
#include <QString>
#include <vector>

struct OutputsLeftOn {
  std::vector<int> runningZones;  // up and supervised
  int switchingZone = 0;          // power-up or power-down in progress, 0 = none
  bool switchingUp = false;
  bool tempControlOn = false;
  int setTemp = 0;                // degrees Celsius, while temperature control is on
  bool vppOn = false;

  // The close would leave something powered that the program supervises. V++ alone is an
  // auxiliary supply the program never checks: it does not count.
  bool needSupervision() const { return !runningZones.empty() || switchingZone != 0 || tempControlOn; }
};

OutputsLeftOn CurrentOutputsLeftOn();

// The question, naming what stays on, one line each ("Zone 1 and Zone 3 are powered.").
QString UnsupervisedCloseQuestion(const OutputsLeftOn& outputs);
// What a close leaves on, for the event journal ("Zone 1, Zone 3 powered; temperature control
// on at 125 °C; V++ on"); the zone being switched goes to 0 V with the close and is left out.
// Empty when nothing stays on.
QString LeftOnDetails(const OutputsLeftOn& outputs);

// The operator's answer to the close question.
enum class CloseChoice { Close, KeepOpen, SwitchOffAndClose };
inline const QString kSwitchOffAndClose = QStringLiteral("Switch off and close");

// Asks, when the close would leave the oven powered, whether to close anyway (leaving it
// running unsupervised), keep the program open, or switch everything off and then close.
// Close when nothing needs asking.
CloseChoice ConfirmUnsupervisedClose();

// "Switch off and close": powers the running zones down in their order, as Stop does, then
// switches temperature control and V++ off. Returns what it switched off, for the journal
// ("Zone 1, Zone 3 powered down; temperature control off; V++ off"); ok is false when a zone
// could not be powered down (its message has been shown): the program must then stay open.
QString SwitchEverythingOff(bool& ok);
