// Placeholder until the data log lands; replaced by its own files.
#include "logging/DataLog.h"

void ConnectLoggingHandlers() {}
