#pragma once
// The one-second monitoring cycle: measures and shows every supply, supervises running
// zones, shows the clock and the oven temperature, and watches the oven's trips.

void Timer1Timer();
