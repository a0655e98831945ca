#pragma once
// Zone power-supply control: numbering, the supply rows of the front panel, power-up and
// power-down sequences, zone faults and zone resets.
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <QStringList>
#include <cstdint>

// First and last PS number of a zone for the fitted output board; (-1, -1) for others.
std::pair<int, int> ZonePsRange(int zone);
// The PS numbers of a zone in ascending order (empty for a number that is no zone).
std::vector<int> ZoneSupplies(int zone);
// Switches the zone's enabled outputs off and latches its fault.
void TripZoneFault(int zone);
// Switches every output of the zone off and clears its fault.
void ResetZoneOutputs(int zone);
// Begins the Start's sequence on the enables, up steps, set voltages and step delay in force
// now: each enabled supply is written its set voltage in its up step and waited for until it is
// within its tolerance, with a pause after each step that switched one. The zone is running
// (and started) once the last pause is over; a supply that does not settle switches the zone off
// with a message; a reset of the zone ends it silently. False when the zone is running or
// another sequence is in progress.
bool PowerUpZone(int zone);
// How a power-down ended: every supply read off; some still read live (the zone is then
// tripped and still powered, and the operator is told); an error ended it (every supply of the
// zone written 0 V at once); the window's close ended it (likewise).
enum class PowerDownEnd { Off, StillPowered, Failed, EndedForClose };
using PowerDownDone = std::function<void(PowerDownEnd)>;
// Begins the Stop's sequence on the enables, down steps and step delay in force now: each
// supply is written 0 V in its down step (the disabled ones and those with no step of 1..5 after
// the last step), then every supply of the zone is read; then is told how it ended. False (and
// then never told) when the zone is not running or another sequence is in progress.
bool PowerDownZone(int zone, PowerDownDone then = {});
// One tick of the sequence in progress: a supply's write and first reading, one more reading
// of its wait, or one iteration of a pause (a monitoring cycle). Returns the milliseconds until
// the next tick; none when no sequence is in progress any more. An error that ends the
// sequence is thrown once the zone has been switched off.
std::optional<uint32_t> AdvanceSequence();
// Runs work now when no sequence is in progress, otherwise once the current one has ended.
void WhenNoSequence(std::function<void()> work);
// For the main window's close during a power-up or power-down: every output of the zone
// being switched goes to 0 V at once, and the sequence ends where it stands without switching
// anything more or showing a message; work waiting for its end is dropped. False when no
// sequence is in progress.
bool EndSequenceForClose();
// Forgets a sequence in progress without touching a port, for supervision's end: its timers
// are gone, and the next program instance starts with none.
void AbandonSequence();
// The zone whose power-up or power-down is in progress, 0 for none.
int ZoneBeingSwitched();
// Supply ps's up or down step as its zone uses it: during the zone's power-up or power-down
// the one that sequence started with, otherwise the stored one (which the next sequence takes).
int StepInForce(int ps, bool powerUp);
// The zone is running, being switched or tripped.
bool ZoneLive(int zone);

// A supply row of the panel as it was when the operator started its zone: the enable box, and
// the set voltage and tolerance as typed, each none when its box holds no number.
struct SupplyEntry {
  int ps = 0;
  bool enabled = false;
  std::optional<double> volts;
  std::optional<double> tolerance;
};
// One refused entry of a start: its supply, its box (the tolerance's or the set voltage's),
// the message, whether it stops the start (a tolerance that is no number only informs), and
// what is refused and where to change it ("Zone 1 PS1: 3.10 V is above Max V 1.0 V
// (Settings > Power Supplies)").
struct EntryRefusal {
  int ps = 0;
  bool toleranceBox = false;
  QString message;
  bool stopsStart = true;
  QString detail;
};
// Takes a stopped zone's entries into Setup (each supply's enable, and what converts of its set
// voltage and tolerance; a supply without an entry keeps what is stored) and checks the values
// then stored; returns the refusals in check order, supply by supply.
std::vector<EntryRefusal> TakeZoneEntries(int zone, const std::vector<SupplyEntry>& entries);
// What a start tells the operator before anything is switched: its refused entries (also
// those that only inform), or why the zone cannot start at all.
struct StartRefusal {
  std::vector<EntryRefusal> entries;
  QString reason;  // an over-temperature latched, a zone still powered; empty for none
};
// The zone's Start: takes and checks the zone's entries, then powers the zone up. Refused
// silently while the zone is started, tripped or in a sequence; told to tell and recorded while
// another zone's sequence runs, with an over-temperature latched, a switch-off not confirmed or
// a refused entry.
void StartZoneCommand(int zone, const std::vector<SupplyEntry>& entries,
                      const std::function<void(const StartRefusal&)>& tell);
// The zone's Stop: powers a started zone down, then tells then (when given) how it ended.
// Refused while a sequence runs: silently for the zone's own, with the text returned for
// another zone's.
QString StopZoneCommand(int zone, PowerDownDone then = {});
// The zone's Reset button.
void ZoneResetBtnClick(int zone);

