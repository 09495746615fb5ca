/*
 * Wraps each handle of a base file system so that writes, truncates and syncs on files matching
 * the owner's filter are counted in the owner's shared counters. When a counter reaches a target
 * the owner set, that call fails, is shortened, or is stopped at the capacity. Reads, locks and
 * names go straight through. The filter is checked once, when the handle is made, so a later
 * SetFilter does not change handles already open.
 */
#include "support/fault_file_system.h"

#include <algorithm>
#include <cerrno>

namespace quire::test {

class TFaultFileHandle final : public TFileHandle {
public:
  TFaultFileHandle(TFaultFileSystem& Owner, std::unique_ptr<TFileHandle> Base)
      : FOwner(Owner), FBase(std::move(Base)), FApplies(Owner.Applies(FBase->FileName())) {}

  int64_t ReadAt(int64_t Offset, void* Buffer, int64_t Count) override { return FBase->ReadAt(Offset, Buffer, Count); }

  int64_t WriteAt(int64_t Offset, const void* Buffer, int64_t Count) override {
    if (!FApplies) return FBase->WriteAt(Offset, Buffer, Count);
    const int call = ++FOwner.FWrites;
    if (FOwner.FFailWriteAt > 0 &&
        (call == FOwner.FFailWriteAt || (FOwner.FPersistent && call > FOwner.FFailWriteAt)))
      return Fail(EIO);
    // Example: Count 10 with a short write gives 5; with capacity 100 at Offset 97 that drops to
    // 3; at Offset 120 it drops to 0 and the write fails with ENOSPC.
    int64_t n = Count;
    if (FOwner.FShortWriteAt > 0 && call == FOwner.FShortWriteAt) n = std::max<int64_t>(Count / 2, 1);
    n = std::min(n, std::max<int64_t>(FOwner.FCapacity - Offset, 0));
    if (n <= 0 && Count > 0) return Fail(ENOSPC);
    return FBase->WriteAt(Offset, Buffer, n);
  }

  int64_t Size() override { return FBase->Size(); }

  bool Truncate(int64_t NewSize) override {
    if (FApplies) {
      const int call = ++FOwner.FTruncates;
      // Fail returns -1, so the comparison turns it into false; a target of 0 never matches,
      // because the counter is at least 1 after the increment.
      if (call == FOwner.FFailTruncateAt) return Fail(EIO) >= 0;
      if (NewSize > FOwner.FCapacity) return Fail(ENOSPC) >= 0;
    }
    return FBase->Truncate(NewSize);
  }

  bool Sync() override {
    if (FApplies && ++FOwner.FSyncs == FOwner.FFailSyncAt) return Fail(EIO) >= 0;
    return FBase->Sync();
  }

  TLockResult Lock(uint64_t Offset, uint64_t Length, bool Exclusive) override {
    return FBase->Lock(Offset, Length, Exclusive);
  }
  bool Unlock(uint64_t Offset, uint64_t Length) override { return FBase->Unlock(Offset, Length); }
  bool SharedLocksOnly() const override { return FBase->SharedLocksOnly(); }
  // Once this handle has failed, its own error is reported ahead of the base's from then on.
  int LastError() const override { return FLastError ? FLastError : FBase->LastError(); }
  const std::string& FileName() const override { return FBase->FileName(); }

private:
  int64_t Fail(int Error) {
    FLastError = Error;
    return -1;
  }

  TFaultFileSystem& FOwner;
  std::unique_ptr<TFileHandle> FBase;
  bool FApplies;
  int FLastError = 0;
};

std::unique_ptr<TFileHandle> TFaultFileSystem::Open(const std::string& Path, TFileAccess Access, bool Create) {
  return std::make_unique<TFaultFileHandle>(*this, FBase.Open(Path, Access, Create));
}

std::unique_ptr<TFileHandle> TFaultFileSystem::CreateNew(const std::string& Path) {
  auto base = FBase.CreateNew(Path);
  if (!base) return nullptr;
  return std::make_unique<TFaultFileHandle>(*this, std::move(base));
}

void TFaultFileSystem::ClearFaults() {
  // The counters are kept, so a later FailWriteAt(n) still counts from the calls already made.
  FFailWriteAt = FShortWriteAt = FFailSyncAt = FFailTruncateAt = 0;
  FPersistent = false;
  FCapacity = std::numeric_limits<int64_t>::max();
}

}  // namespace quire::test
