/*
 * Connects the supply rows, the start buttons and each zone's Reset button; the button is also the
 * context object, so its connection ends with it.
 */
#include "platform/ErrorHandler.h"
#include "ui/MainControls.h"
#include "zones/SupplyRows.h"
#include "zones/ZoneSwitching.h"
#include "zones/Zones.h"

#include <QPushButton>

void ConnectZoneHandlers() {
  ConnectSupplyRows();
  DetachStartButtons();  // forget the handles of an earlier main window
  AttachStartButtons();
  for (int z = 1; z <= kZoneCount; ++z) {
    QPushButton* reset = Controls.ZoneResetBtns[z];
    QObject::connect(reset, &QPushButton::clicked, reset, Handler([reset] { ZoneResetBtnClick(reset); }));
  }
}
