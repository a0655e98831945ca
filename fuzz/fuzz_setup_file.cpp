// Any bytes as data/kalvix.ini, then start-up on the simulated oven, ApplySetupToPanel, one
// monitoring cycle, a zone start and a close. The first 1928 bytes are the file; a byte
// after them chooses the zone. Properties: a whole record survives decoding and encoding
// unchanged, and the file a close writes equals the record in memory.
#include "FuzzCommon.h"

#include "io/RunFlags.h"
#include "platform/ErrorHandler.h"
#include "setup/SetupFile.h"
#include "setup/SetupRecord.h"
#include "ui/MainControls.h"

#include <QPushButton>

namespace {
constexpr uint32_t kBudgetMs = 20 * 1000;  // virtual time for start-up, a cycle and a short power-up

void RunOnce(const std::vector<uint8_t>& file, int zone) {
  OvenHarness h;
  h.writeDataFile(QStringLiteral("kalvix.ini"), file);
  fuzz::BudgetClock clock(h.clock(), kBudgetMs);
  if (!h.start()) return;
  RunHandler([] { ApplySetupToPanel(); });
  h.runCycle();
  if (!clock.spent()) Controls.ZoneStartStopBtns[zone]->click();
  if (clock.spent()) return;
  h.answerQuestions(Answer::Yes);  // the zone may be running: close anyway
  if (h.close()) fuzz::Require(h.readDataFile(QStringLiteral("kalvix.ini")) == EncodeSetup(Setup), "setup file equals Setup after a close");
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::InitializeApplication(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::size_t fileSize = std::min(size, TSetupRecord::kSize);
  const std::vector<uint8_t> file(data, data + fileSize);
  if (fileSize == TSetupRecord::kSize) fuzz::Require(EncodeSetup(DecodeSetup(file)) == file, "setup record round trip");
  const int zone = size > TSetupRecord::kSize ? data[TSetupRecord::kSize] % kZoneCount + 1 : 1;
  RunOnce(file, zone);
  return 0;
}
