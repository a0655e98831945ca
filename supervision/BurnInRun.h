#pragma once
// The burn-in run in supervision: one run at a time, on supervision's thread. A start powers
// the run's zones up in their order with the zones' own sequences and checks, then switches
// temperature control on at the profile's first set point; each monitoring cycle advances the
// run's clock (runs/RunClock.h) with the chamber's reading and writes the set point through
// the oven's set-point path when it changes; at the profile's end the zones power down and the
// end state is applied. A zone that trips is recorded and the run goes on with the others
// (a run whose zones are all off still runs its profile: the chamber's devices stay in it).
// What happens is journaled and recorded in the run's tables (history/RunRecords.h) through
// the recorder, whose writes never wait on the disk here.
//
// A run left in progress when the program ended is held here from the start-up on, offered
// to the operator, and resumed (its zones checked and powered up as at a start, its clock
// going on from the saved progress) or ended only on the operator's answer.
#include "history/RunRecords.h"
#include "runs/RunTypes.h"

#include <QString>
#include <QStringList>
#include <functional>

class RunRecorder;

// Where the run's rows go (not owned; null for none): the recorder opens path when a run first
// needs it, so that a program that runs none leaves the file to the trend history. And the
// names of the runs recorded before (read at start-up), which a new run may not take.
void SetRunRecorder(RunRecorder* recorder, const QString& path = {});
void SetRecordedRunNames(const QStringList& names);
// Waits up to timeoutMs until the rows recorded so far are stored (tests; a report of a run in
// progress). True at once without a recorder.
bool FlushRunRecords(int timeoutMs);
// Called with a run's name when it has ended and its records are complete, on supervision's
// thread: where its report is asked for (off this thread). Empty for none.
void SetRunEndedSink(std::function<void(const QString& name)> sink);

// Why the operator is told no, or what went wrong later: each call is one message.
using RunTell = std::function<void(const QString& message)>;

// The commands. A refusal (or a start that fails later: a zone that does not come up, whose
// run is then aborted) is told through tell; nothing is changed by a refusal.
void StartRunCommand(const RunRequest& request, const RunTell& tell);
// The zones whose stored settings a run could power up now (the simulator's --start-run).
ZoneArray<bool> StartableRunZones();
QString PauseRunCommand();
QString ResumeRunCommand();
QString AbortRunCommand();
// The start-up's box for the interrupted run: resume it or end it ("ended after restart").
void ResumeInterruptedRunCommand(const RunTell& tell);
QString EndInterruptedRunCommand();

// The run left in progress when the program last ended, read at start-up: held until the
// operator resumes or ends it.
void HoldInterruptedRun(const RunRecord& record);
bool InterruptedRunHeld();

// The monitoring cycle's step, after the temperature reading: the clock, the set point, the
// zones, the records.
void AdvanceRun();
// A zone of the run tripped on a supply (from the cycle, where the reading is known).
void NoteRunZoneTrip(int zone, int ps, const QString& reason, const QString& reading);
// The run in progress as published (phase None: none).
RunStatus CurrentRunStatus();
// The program's end: the progress is recorded as it stands (the run stays in progress in its
// records, to be offered at the next start), and the run is forgotten.
void LeaveRun();
