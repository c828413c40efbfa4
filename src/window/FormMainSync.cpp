// The synchronisation commands.
#include "window/FormMain.h"

namespace pairwell {

void FormMain::resetPendingCounters() {}

void FormMain::syncAfterCompare() {}

bool FormMain::busySyncing() const {
    return false;
}

void FormMain::stopRunningSync() {}

}  // namespace pairwell
