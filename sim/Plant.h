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
#include <optional>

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

  // An external watchdog relay wired to one spare bit of port A, in the supplies' and the
  // heater's power feed. It starts timing at the first edge of the bit; when no edge comes
  // for longer than timeoutMs it opens and stays open until reset: every supply's output
  // falls to 0 V and the chamber cools towards ambient.
  void fitWatchdogRelay(int bit, uint32_t timeoutMs);
  bool watchdogRelayFitted() const { return relay_.fitted; }
  bool watchdogRelayOpen();
  void resetWatchdogRelay();
  int watchdogRelayBit() const { return relay_.bit; }
  uint32_t watchdogRelayTimeoutMs() const { return relay_.timeoutMs; }

  // Converter whose status bit never sets.
  void setConverterHung(bool hung);
  bool converterHung() const;

  // The faults set on a supply (for the simulator window).
  struct SupplyFault {
    std::optional<double> stuckVolts;
    std::optional<uint32_t> settleMs;
    double driftVolts = 0;
  };
  const SupplyFault& supplyFault(int ps) const { return faults_[ps]; }
  double overheat() const { return overheat_; }
  // The supply's set point as its output register commands it, in volts.
  double supplySetPoint(int ps);
  // The chamber set point commanded by output channel 0, in degrees Celsius.
  double chamberSetPoint() const;

  // The raw 12-bit result a conversion of this select code yields now.
  uint16_t convert(uint16_t selectCode);
  // Brings every output up to now and starts a new approach where a set point changed;
  // the machine calls it after every port write.
  void update();

  static constexpr uint32_t kDefaultSettleMs = 300;
  static constexpr double kDefaultLoadOhms = 10;
  static constexpr double kAmbientCelsius = 22;
  static constexpr double kThermalTimeConstantMs = 40'000;

 private:
  // A linear approach from one value to a target over a settle time.
  struct Ramp {
    double from = 0;
    double to = 0;
    uint32_t start = 0;
    uint32_t settleMs = 0;
    double at(uint32_t now) const;
  };
  // A first-order lag towards a target.
  struct Lag {
    double from = kAmbientCelsius;
    double target = kAmbientCelsius;
    uint32_t start = 0;
    double at(uint32_t now) const;
  };

  struct Relay {
    bool fitted = false;
    int bit = 0;
    uint32_t timeoutMs = 0;
    bool armed = false;  // an edge has been seen
    bool level = false;
    uint32_t lastEdge = 0;
    bool open = false;
  };

  SupplyRating rating(int ps) const;
  void updateRelay(uint32_t now);
  void cutPower(uint32_t at);
  void updateSupply(int ps, uint32_t now);
  void updateChamber(uint32_t now);
  double chamberTarget() const;
  double outputVolts(int ps, uint32_t now) const;

  SimMachine& machine_;
  std::function<SupplyRating(int)> rating_;
  PsArray<Ramp> ramps_;
  PsArray<SupplyFault> faults_;
  PsArray<double> loadOhms_;
  Lag chamber_;
  double overheat_ = 0;
  Relay relay_;
};

// Ticks elapsed from start to now; a clock that went back counts as no time.
uint32_t ElapsedMs(uint32_t start, uint32_t now);
