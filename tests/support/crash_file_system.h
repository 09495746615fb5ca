// An in-memory file system that can crash: for crash-point tests.
//
// Each file keeps two images: what a reader sees now, and what is durable
// (as of its last Sync).  CrashAtCall(n) makes the n-th changing call from
// now (WriteAt, Truncate, Sync, CreateNew, Remove, RenameNoReplace) the
// moment of the crash: that call does not happen and throws TSimulatedCrash,
// and so does every call after it, on any handle, until Recover.  So code
// that cleans up after an error cannot change anything once "dead".
//
// Recover(Kind) then decides what survives, and makes the file system usable
// again (locks are gone with the dead process):
//   ckProcessKill  every call before the crash completed (the system still
//                  has the data: a kill -9)
//   ckPowerLoss    everything not synced is lost: each file goes back to its
//                  durable image (names created, removed or renamed stay as
//                  they are)
// With TearCrashingWrite, a crashing WriteAt first stores the first half of
// its bytes (a torn write) in the current image.
//
// Locks behave as platform/file_lock.h says: per handle, not re-entrant,
// conflicting between handles as between processes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace quire::test {

// Thrown by every call of a crashed file system.  Deliberately not an
// std::exception: nothing in the engine mistakes it for an I/O error.
struct TSimulatedCrash {};

enum TCrashKind { ckProcessKill, ckPowerLoss };

class TCrashFileSystem : public TFileSystem {
public:
  TCrashFileSystem();
  ~TCrashFileSystem() override;

  std::unique_ptr<TFileHandle> Open(const std::string& Path, TFileAccess Access, bool Create) override;
  std::unique_ptr<TFileHandle> CreateNew(const std::string& Path) override;
  bool Exists(const std::string& Path) override;
  bool Remove(const std::string& Path) override;
  bool RenameNoReplace(const std::string& From, const std::string& To) override;
  int LastError() const override { return FLastError; }

  // 0 disarms.
  void CrashAtCall(int N) { FCrashAt = N > 0 ? FCalls + N : 0; }
  void SetTearCrashingWrite(bool Value) { FTear = Value; }
  bool Crashed() const { return FCrashed; }
  void Recover(TCrashKind Kind);
  // Changing calls made so far.
  int Calls() const { return FCalls; }

  // Test access to the contents (current images).
  std::vector<uint8_t> Contents(const std::string& Path) const;
  void SetContents(const std::string& Path, const std::vector<uint8_t>& Bytes);  // durable at once
  std::vector<std::string> Names() const;

  // Shared state of one file; handles keep it alive across renames.
  struct Node;

private:
  friend class TCrashFileHandle;
  // Counts a changing call; throws when it is the crash (or after it).
  // Returns true when the call is the crashing one and may tear.
  void Step(bool* crashing = nullptr);
  void CheckAlive() const;

  std::map<std::string, std::shared_ptr<Node>> FFiles;
  int FCalls = 0;
  int FCrashAt = 0;
  bool FCrashed = false;
  bool FTear = false;
  int FLastError = 0;
  uint64_t FNextHandleId = 1;
};

}  // namespace quire::test
