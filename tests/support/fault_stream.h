// A memory stream that fails on request, for tests of code that writes
// through a TStream (the paged file in a memory mode).
//
// Faults:
//   FailWriteAt(n)   the n-th Write call from now (1 = the next) reports a device error (-1);
//                    with Persistent, so does every later one
//   ShortWriteAt(n)  the n-th Write call from now moves only half of its bytes (at least
//                    one) and reports that, as a system may under pressure
//   SetCapacity(c)   a full disk: nothing is stored beyond byte c; a Write that
//                    cannot store anything returns 0
//   FailReadAt(n)    the n-th Read call from now reports a device error (-1)
// It logs every Read and Write (position and byte count) and SetSize call.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "platform/streams.h"

namespace quire::test {

class TFaultStream : public TStream {
public:
  struct Transfer {
    int64_t Position;
    int64_t Count;
  };

  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override { return FData.Seek(Offset, Origin); }
  int64_t Size() override { return FData.Size(); }
  void SetSize(int64_t NewSize) override;

  void FailWriteAt(int N, bool Persistent = false) {
    FFailWriteAt = FWriteCalls + N;
    FPersistent = Persistent;
  }
  void ShortWriteAt(int N) { FShortWriteAt = FWriteCalls + N; }
  void SetCapacity(int64_t Bytes) { FCapacity = Bytes; }
  void FailReadAt(int N) { FFailReadAt = FReadCalls + N; }
  void ClearFaults();

  const std::vector<Transfer>& Reads() const { return FReads; }
  const std::vector<Transfer>& Writes() const { return FWrites; }
  int SetSizeCalls() const { return FSetSizeCalls; }
  void ClearLog();

  TMemoryStream& Data() { return FData; }

private:
  TMemoryStream FData;
  int FWriteCalls = 0;
  int FReadCalls = 0;
  int FFailWriteAt = 0;
  bool FPersistent = false;
  int FShortWriteAt = 0;
  int FFailReadAt = 0;
  int64_t FCapacity = std::numeric_limits<int64_t>::max();
  int FSetSizeCalls = 0;
  std::vector<Transfer> FReads;
  std::vector<Transfer> FWrites;
};

}  // namespace quire::test
