// The process's device record.
#include "base/device.h"

namespace {

Device runDevice = DefaultDevice;

}  // namespace

const Device& RunDevice() { return runDevice; }

void SetRunDevice(const Device& device) { runDevice = device; }
