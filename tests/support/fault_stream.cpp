/*
 * Serves reads and writes from an in-memory stream while counting and logging each call, and
 * fails, shortens or caps the call the targets pick.
 */
#include "support/fault_stream.h"

#include <algorithm>

namespace quire::test {

int64_t TFaultStream::Read(void* Buffer, int64_t Count) {
  ++FReadCalls;
  // Logged before the fault check, so a failed read still appears in the log.
  FReads.push_back({FData.Position(), Count});
  if (FFailReadAt > 0 && FReadCalls == FFailReadAt) return -1;
  return FData.Read(Buffer, Count);
}

int64_t TFaultStream::Write(const void* Buffer, int64_t Count) {
  ++FWriteCalls;
  int64_t pos = FData.Position();
  FWrites.push_back({pos, Count});
  if (FFailWriteAt > 0 && (FWriteCalls == FFailWriteAt || (FPersistent && FWriteCalls > FFailWriteAt))) return -1;
  int64_t n = Count;
  if (FShortWriteAt > 0 && FWriteCalls == FShortWriteAt) n = std::max<int64_t>(Count / 2, 1);
  n = std::min(n, std::max<int64_t>(FCapacity - pos, 0));
  // Past capacity nothing is stored and 0 is returned.
  if (n <= 0) return 0;
  return FData.Write(Buffer, n);
}

void TFaultStream::SetSize(int64_t NewSize) {
  ++FSetSizeCalls;
  FData.SetSize(NewSize);
}

void TFaultStream::ClearFaults() {
  FFailWriteAt = FShortWriteAt = FFailReadAt = 0;
  FPersistent = false;
  FCapacity = std::numeric_limits<int64_t>::max();
}

void TFaultStream::ClearLog() {
  FReads.clear();
  FWrites.clear();
  FSetSizeCalls = 0;
}

}  // namespace quire::test
