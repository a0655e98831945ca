#pragma once
// Supervision's start-up, before its first monitoring cycle: finds the boards, has their ports
// granted, loads the setup, the log setup, the watchdog's heartbeat and the alarm line's
// choice into its state, and puts the boards into their idle state. The window then shows
// what supervision publishes.
#include "io/PortIo.h"
#include "setup/SetupRecord.h"

#include <QString>
#include <functional>
#include <optional>
#include <vector>

// Grants the boards' port ranges to the program, or says why not.
using PortGrant = std::function<std::optional<QString>(const std::vector<PortRange>&)>;

// The setup record as the setup file gave it, which the panel's entries start from (a supply
// that the output board cannot drive is left out of the one in force, its row keeps what it
// showed). None when the program cannot supervise the oven (a board missing, its ports
// refused): its messages have been shown and no port has been written.
std::optional<TSetupRecord> StartUpSupervision(const PortGrant& grantPorts);
// Starts the monitoring cycle; only once the start-up has put the boards into their idle state.
void StartMonitoringCycle();
