/*
 * Simulates an in-memory file system that crashes after a set number of mutating calls. Each file
 * is a shared Node holding the bytes that handles see (Current), the bytes as of the last sync
 * (Durable) and its byte-range locks; handles read and write Current, and Sync copies it into
 * Durable. Mutations go through Step, which counts calls and, once the count reaches FCrashAt,
 * marks the system crashed and throws TSimulatedCrash; from then on every call that checks
 * liveness throws until Recover. Recover rolls files back to Durable on a power loss, keeps
 * Current for any other kind, and clears all locks.
 */
#include "support/crash_file_system.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/exceptions.h"
#include "platform/format.h"

namespace quire::test {

struct TCrashFileSystem::Node {
  std::vector<uint8_t> Current;
  std::vector<uint8_t> Durable;
  // One held range: the owning handle's id, its start and length, and whether it is exclusive.
  struct Held {
    uint64_t Handle;
    uint64_t Offset;
    uint64_t Length;
    bool Exclusive;
  };
  std::vector<Held> Locks;
};

class TCrashFileHandle final : public TFileHandle {
public:
  TCrashFileHandle(TCrashFileSystem& Owner, std::shared_ptr<TCrashFileSystem::Node> Node, std::string Name,
                   bool Writable, uint64_t Id)
      : FOwner(Owner), FNode(std::move(Node)), FName(std::move(Name)), FWritable(Writable), FId(Id) {}
  // Destroying a handle releases every lock it holds on its file.
  ~TCrashFileHandle() override { DropLocks(); }

  // A read past the end returns 0 and a short read returns what remains; reads never go through
  // Step, so they cannot trigger the crash, though they throw once it has happened.
  int64_t ReadAt(int64_t Offset, void* Buffer, int64_t Count) override {
    FOwner.CheckAlive();
    const auto& data = FNode->Current;
    if (Offset < 0) return Fail(EINVAL);
    if (Offset >= int64_t(data.size()) || Count <= 0) return 0;
    const int64_t n = std::min<int64_t>(Count, int64_t(data.size()) - Offset);
    std::memcpy(Buffer, data.data() + Offset, size_t(n));
    return n;
  }

  // The write that triggers the crash may be torn: with FTear set, the first Count/2 bytes,
  // rounded down, land in Current before the crash propagates, so a 9-byte write stores 4. A write
  // on a read-only handle fails before Step and uses no step.
  int64_t WriteAt(int64_t Offset, const void* Buffer, int64_t Count) override {
    if (!FWritable) return Fail(EBADF);
    bool crashing = false;
    try {
      FOwner.Step(&crashing);
    } catch (const TSimulatedCrash&) {
      if (crashing) Store(Offset, Buffer, Count / 2);
      throw;
    }
    // Offset is checked only after Step, so a write rejected here still uses a step.
    if (Offset < 0) return Fail(EINVAL);
    Store(Offset, Buffer, Count);
    return Count;
  }

  int64_t Size() override {
    FOwner.CheckAlive();
    return int64_t(FNode->Current.size());
  }

  bool Truncate(int64_t NewSize) override {
    if (!FWritable) return Fail(EBADF) >= 0;
    FOwner.Step();
    // Growing pads with zeros; only Current changes, so a power loss before Sync drops the new
    // size.
    FNode->Current.resize(size_t(NewSize), 0);
    return true;
  }

  // Apart from SetContents, this is the only place Durable changes, so after a power loss a file
  // holds exactly what its last Sync saw.
  bool Sync() override {
    FOwner.Step();
    FNode->Durable = FNode->Current;
    return true;
  }

  // An overlap with any range this handle already holds conflicts, even when both are shared, and
  // so does any overlap involving an exclusive lock; shared locks from different handles coexist.
  // If handle 1 holds [0,10) shared, handle 1's shared [5,6) is refused but handle 2's is granted.
  // A zero length succeeds without recording anything.
  TLockResult Lock(uint64_t Offset, uint64_t Length, bool Exclusive) override {
    FOwner.CheckAlive();
    if (Length == 0) return lrLocked;
    for (const auto& h : FNode->Locks) {
      const bool overlap = Offset < h.Offset + h.Length && h.Offset < Offset + Length;
      if (!overlap) continue;
      if (h.Handle == FId || h.Exclusive || Exclusive) return lrViolation;
    }
    FNode->Locks.push_back({FId, Offset, Length, Exclusive});
    return lrLocked;
  }

  // Only an exact match on owner, offset and length is released; a sub-range, or a range held by
  // another handle, returns false.
  bool Unlock(uint64_t Offset, uint64_t Length) override {
    if (Length == 0) return true;
    auto& locks = FNode->Locks;
    auto it = std::find_if(locks.begin(), locks.end(), [&](const auto& h) {
      return h.Handle == FId && h.Offset == Offset && h.Length == Length;
    });
    if (it == locks.end()) return false;
    locks.erase(it);
    return true;
  }

  bool SharedLocksOnly() const override { return false; }
  int LastError() const override { return FLastError; }
  const std::string& FileName() const override { return FName; }

private:
  int64_t Fail(int Error) {
    FLastError = Error;
    return -1;
  }
  void Store(int64_t Offset, const void* Buffer, int64_t Count) {
    if (Count <= 0) return;
    auto& data = FNode->Current;
    if (int64_t(data.size()) < Offset + Count) data.resize(size_t(Offset + Count), 0);
    std::memcpy(data.data() + Offset, Buffer, size_t(Count));
  }
  void DropLocks() {
    auto& locks = FNode->Locks;
    locks.erase(std::remove_if(locks.begin(), locks.end(), [&](const auto& h) { return h.Handle == FId; }),
                locks.end());
  }

  TCrashFileSystem& FOwner;
  std::shared_ptr<TCrashFileSystem::Node> FNode;
  std::string FName;
  bool FWritable;
  uint64_t FId;
  int FLastError = 0;
};

TCrashFileSystem::TCrashFileSystem() = default;
TCrashFileSystem::~TCrashFileSystem() = default;

void TCrashFileSystem::CheckAlive() const {
  if (FCrashed) throw TSimulatedCrash{};
}

// crashing is set to FTear only on the call that triggers the crash; later calls throw from
// CheckAlive without touching it, so only that one write can be torn. An FCrashAt of 0 disables
// the crash.
void TCrashFileSystem::Step(bool* crashing) {
  CheckAlive();
  ++FCalls;
  if (FCrashAt > 0 && FCalls >= FCrashAt) {
    FCrashed = true;
    if (crashing) *crashing = FTear;
    throw TSimulatedCrash{};
  }
}

// Opening an existing file uses no step; a missing file is created only for read-write access with
// Create set, and that creation uses a step.
std::unique_ptr<TFileHandle> TCrashFileSystem::Open(const std::string& Path, TFileAccess Access, bool Create) {
  CheckAlive();
  auto it = FFiles.find(Path);
  if (it == FFiles.end()) {
    if (!Create || Access != acReadWrite)
      throw EFOpenError(Format("Cannot open file \"%s\". %s", {Path, std::strerror(ENOENT)}));
    Step();
    it = FFiles.emplace(Path, std::make_shared<Node>()).first;
  }
  return std::make_unique<TCrashFileHandle>(*this, it->second, Path, Access == acReadWrite, FNextHandleId++);
}

// Unlike Open, an existing path is reported as FLastError = EEXIST and a null handle rather than
// an exception.
std::unique_ptr<TFileHandle> TCrashFileSystem::CreateNew(const std::string& Path) {
  CheckAlive();
  if (FFiles.count(Path)) {
    FLastError = EEXIST;
    return nullptr;
  }
  Step();
  auto node = std::make_shared<Node>();
  FFiles.emplace(Path, node);
  return std::make_unique<TCrashFileHandle>(*this, node, Path, true, FNextHandleId++);
}

bool TCrashFileSystem::Exists(const std::string& Path) {
  CheckAlive();
  return FFiles.count(Path) != 0;
}

bool TCrashFileSystem::Remove(const std::string& Path) {
  CheckAlive();
  if (!FFiles.count(Path)) {
    FLastError = ENOENT;
    return false;
  }
  Step();
  FFiles.erase(Path);
  return true;
}

// Both checks run before Step, so a failed rename uses no step; the same node moves to the new
// name, so handles already open keep working on its bytes.
bool TCrashFileSystem::RenameNoReplace(const std::string& From, const std::string& To) {
  CheckAlive();
  auto it = FFiles.find(From);
  if (it == FFiles.end()) {
    FLastError = ENOENT;
    return false;
  }
  if (FFiles.count(To)) {
    FLastError = EEXIST;
    return false;
  }
  Step();
  auto node = it->second;
  FFiles.erase(it);
  FFiles.emplace(To, node);
  return true;
}

// FCalls is not reset, so a crash point set later at or below the current count fires on the next
// step.
void TCrashFileSystem::Recover(TCrashKind Kind) {
  for (auto& [name, node] : FFiles) {
    if (Kind == ckPowerLoss) node->Current = node->Durable;
    node->Locks.clear();
  }
  FCrashed = false;
  FCrashAt = 0;
}

// Returns Current, not Durable, or an empty vector for a missing file, and does not check for a
// crash.
std::vector<uint8_t> TCrashFileSystem::Contents(const std::string& Path) const {
  auto it = FFiles.find(Path);
  return it == FFiles.end() ? std::vector<uint8_t>() : it->second->Current;
}

// Sets both Current and Durable without a step, so seeded files survive a power loss and never
// trigger the crash.
void TCrashFileSystem::SetContents(const std::string& Path, const std::vector<uint8_t>& Bytes) {
  auto& node = FFiles[Path];
  if (!node) node = std::make_shared<Node>();
  node->Current = node->Durable = Bytes;
}

std::vector<std::string> TCrashFileSystem::Names() const {
  std::vector<std::string> names;
  for (const auto& [name, node] : FFiles) names.push_back(name);
  return names;
}

}  // namespace quire::test
