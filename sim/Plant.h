#pragma once
// The oven behind the boards: fifteen supplies whose outputs follow their set-point counts
// with a settle time, read back through the divider their rating implies, with a current
// from a load; a chamber that follows its set point with a thermal lag; the oven's fault,
// alarm, reset and V++ lines. Time is the program's clock (virtual under test).
//
// Fault injection (tests and the simulator window): a supply stuck at a voltage, slow, or
// drifting by an offset; the oven heating past its set point; the oven fault line; a
// converter whose status bit never sets.
#include "platform/IndexedArray.h"

#include <cstdint>
#include <functional>

class SimMachine;

// A supply's rating as the operator configured it (the program's setup record).
struct SupplyRating {
  int maxVoltsTenths = 10;
  int minVolts = 0;
  int maxAmps = 5;
  int ampsRange = 1;
};

class Plant {
 public:
  explicit Plant(SimMachine& machine);

  // Where the plant learns each supply's rating; by default every supply has the default.
  void setRatingSource(std::function<SupplyRating(int ps)> source);

  // Supply faults (ps 1..15).
  void setSupplyStuck(int ps, double volts);   // output stays at volts whatever is written
  void setSupplySlow(int ps, uint32_t settleMs);  // output takes settleMs to follow
  void setSupplyDrift(int ps, double volts);   // output offset by volts
  void clearSupplyFault(int ps);
  void setLoadOhms(int ps, double ohms);       // current = volts / ohms

  // True plant values now.
  double supplyVolts(int ps);
  double supplyAmps(int ps);
  double chamberTemp();

  // Oven.
  void setChamberTemp(double celsius);          // jump the chamber to a temperature
  void setOverheat(double degreesAboveSetPoint);  // chamber settles this far above its set point
  void setOvenFaultLine(bool high);
  bool ovenFaultLine() const;
  bool alarmActive() const;      // AlarmLine driven low
  bool vppOn() const;            // VppLine driven low
  bool ovenResetActive() const;  // OvenResetLine driven low

  // Converter whose status bit never sets.
  void setConverterHung(bool hung);

 private:
  struct Impl;
  SimMachine& machine_;
  std::function<SupplyRating(int)> rating_;
};
