// A file system that fails on request, over another one (the real one by
// default): for tests of what the engine does when the disk refuses.
//
// Faults count calls made through this object, over all its files (or only
// over files whose name contains the filter):
//   FailWriteAt(n)     the n-th WriteAt from now (1 = the next) fails with EIO;
//                      with Persistent, so does every later one
//   ShortWriteAt(n)    the n-th WriteAt from now writes only half of its bytes
//                      (at least one) and reports that
//   FailSyncAt(n)      the n-th Sync from now fails with EIO
//   FailTruncateAt(n)  the n-th Truncate from now fails with EIO
//   SetCapacity(c)     a full disk: no file grows beyond c bytes; a write
//                      that can store part stores it and reports the part,
//                      one that can store nothing fails with ENOSPC
// Writes(), Syncs() and Truncates() tell how many calls were made.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "platform/file_system.h"

namespace quire::test {

class TFaultFileSystem : public TFileSystem {
public:
  explicit TFaultFileSystem(TFileSystem& Base = RealFileSystem()) : FBase(Base) {}

  std::unique_ptr<TFileHandle> Open(const std::string& Path, TFileAccess Access, bool Create) override;
  std::unique_ptr<TFileHandle> CreateNew(const std::string& Path) override;
  bool Exists(const std::string& Path) override { return FBase.Exists(Path); }
  bool Remove(const std::string& Path) override { return FBase.Remove(Path); }
  bool RenameNoReplace(const std::string& From, const std::string& To) override {
    return FBase.RenameNoReplace(From, To);
  }
  int LastError() const override { return FBase.LastError(); }

  // Only files whose name contains Filter see faults ("" = all).
  void SetFilter(std::string Filter) { FFilter = std::move(Filter); }
  void FailWriteAt(int N, bool Persistent = false) {
    FFailWriteAt = FWrites + N;
    FPersistent = Persistent;
  }
  void ShortWriteAt(int N) { FShortWriteAt = FWrites + N; }
  void FailSyncAt(int N) { FFailSyncAt = FSyncs + N; }
  void FailTruncateAt(int N) { FFailTruncateAt = FTruncates + N; }
  void SetCapacity(int64_t Bytes) { FCapacity = Bytes; }
  void ClearFaults();

  int Writes() const { return FWrites; }
  int Syncs() const { return FSyncs; }
  int Truncates() const { return FTruncates; }

private:
  friend class TFaultFileHandle;
  bool Applies(const std::string& Name) const { return FFilter.empty() || Name.find(FFilter) != std::string::npos; }

  TFileSystem& FBase;
  std::string FFilter;
  int FWrites = 0;
  int FSyncs = 0;
  int FTruncates = 0;
  int FFailWriteAt = 0;
  bool FPersistent = false;
  int FShortWriteAt = 0;
  int FFailSyncAt = 0;
  int FFailTruncateAt = 0;
  int64_t FCapacity = std::numeric_limits<int64_t>::max();
};

}  // namespace quire::test
