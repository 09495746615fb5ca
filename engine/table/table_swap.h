// Replacing a table's files as one: the swap protocol of whole-table
// operations (pack, zap, restructure).
//
// A table is several files (table, memo, indexes) that must change together.
// The operation writes the new files under temporary names beside the old
// ones while it holds the table exclusively, then swaps them in.  A kill or
// power loss at any point leaves either exactly the old files or exactly the
// new ones, because of a journal beside the table:
//
//   file                  what
//   --------------------  ---------------------------------------------------
//   <table>.swap          the journal: the temporary and final names, and
//                         the state "pending" or "commit"
//   <table>.swap.tmp      a journal being written (renamed into place once
//                         complete and synced, so the journal is never torn)
//
// Journal (text, one item a line):
//
//   quire-swap 1
//   state pending|commit
//   entry <final>\t<temp>\t<backup>      temp "" = delete final;
//                                        backup "" = keep no copy of final
//   end
//
// Steps of one swap:
//   1. Prepare: the journal in state "pending" (written, synced, renamed,
//      directory synced) before any temporary file exists.
//   2. The caller writes the temporary files.
//   3. Commit: every temporary file is synced; the journal goes to state
//      "commit" (the commit point); backups are made as hard links of the
//      old files; each temporary file is renamed over its final name (never
//      delete-then-rename); finals without a temporary are deleted; the
//      directory is synced; the journal is deleted; the directory is synced.
//   Abandon (or destruction before Commit): the temporary files and the
//   journal are deleted.
//
// Recovery (RecoverTableSwap, called by every open of a table file): a
// journal in state "commit" is finished (the steps of 3 are idempotent); a
// journal in state "pending" is rolled back (temporary files deleted) unless
// another opener holds the table exclusively, which means the swap is live.
// A leftover "<table>.swap.tmp" never had temporary files and is deleted.
//
// Not thread-safe; one object per operation.
#pragma once

#include <string>
#include <vector>

namespace quire {

struct TSwapEntry {
  std::string Final;   // the file as users name it
  std::string Temp;    // the new content, or "" to delete Final
  std::string Backup;  // a hard link to the old Final kept under this name, or ""
};

enum TSwapRecovery {
  srNone,            // no interrupted swap
  srRolledBack,      // the old files stay; temporary files removed
  srRolledForward,   // the new files are in place
  srLive,            // a swap in progress by another opener: left alone
};

class TTableSwap {
public:
  explicit TTableSwap(std::string TableFile);
  ~TTableSwap();
  TTableSwap(const TTableSwap&) = delete;
  TTableSwap& operator=(const TTableSwap&) = delete;

  // Journals the intent.  Raises EDbaseError when a journal exists already
  // (an interrupted swap that recovery has not settled) or the journal
  // cannot be written.  The temporary files must not exist yet: the caller
  // creates them after Prepare (and they are deleted when the swap is
  // abandoned or rolled back).
  void Prepare(std::vector<TSwapEntry> Entries);
  // Swaps the prepared files in (see the unit comment).  A failure before
  // the commit point abandons the swap and raises; after it, the swap is
  // finished by the next open when it cannot be finished now.
  void Commit();
  // Deletes the temporary files and the journal (nothing when committed).
  void Abandon() noexcept;

  const std::vector<TSwapEntry>& Entries() const { return FEntries; }

  // The journal's name for TableFile.
  static std::string JournalName(const std::string& TableFile);

private:
  std::string FTableFile;
  std::vector<TSwapEntry> FEntries;
  bool FPrepared = false;
  bool FCommitted = false;
};

// Settles an interrupted swap of TableFile (see the unit comment).  Never
// raises: a recovery that cannot run now (no write permission, say) leaves
// everything for a later open.
TSwapRecovery RecoverTableSwap(const std::string& TableFile);

// Syncs the file FileName (its data and size) to disk; raises EDbaseWriteError
// on failure.
void SyncFileByName(const std::string& FileName);
// Syncs the directory that holds FileName, so renames and deletions in it are
// on disk; raises EDbaseWriteError on failure.
void SyncDirectoryOf(const std::string& FileName);

}  // namespace quire
