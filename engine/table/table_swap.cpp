/*
 * Implements the journaled swap. Prepare writes a pending journal atomically through WriteJournal.
 * Commit syncs each temporary file and rewrites the journal as committed before FinishSwap does
 * the links, renames and deletions, while Abandon removes the temporaries and the journal.
 * RecoverTableSwap reads a leftover journal with ReadJournal and either repeats FinishSwap or,
 * unless HeldExclusively reports an owner, deletes the temporaries and the journal. FPrepared and
 * FCommitted decide whether Commit, Abandon and the destructor still act, so each object runs
 * Prepare and then Commit or Abandon.
 */
#include "engine/table/table_swap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "engine/table/dbf_common.h"
#include "platform/file_lock.h"
#include "platform/format.h"

namespace quire {

namespace {

constexpr char kMagic[] = "quire-swap 1";
constexpr char STRING_SWAP_PENDING[] =
    "An interrupted operation on \"%s\" has not been settled (journal \"%s\"); open the table again first.";
constexpr char STRING_SWAP_FAILED[] = "Cannot replace \"%s\": %s.";

// Uses lstat, so a dangling symbolic link counts as existing; any stat failure, not only absence,
// reads as false.
bool Exists(const std::string& Name) {
  struct stat st;
  return ::lstat(Name.c_str(), &st) == 0;
}

// Examples: "a/b.dbf" gives "a", "/b.dbf" gives "/", and "b.dbf" gives "." for the current
// directory.
std::string DirectoryOf(const std::string& FileName) {
  const size_t slash = FileName.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return FileName.substr(0, slash);
}

// Must run while errno still holds the failing call's code, which is why callers save errno around
// close and unlink before raising.
[[noreturn]] void RaiseSystem(const std::string& Name) {
  throw EDbaseWriteError(Format(STRING_SWAP_FAILED, {Name, std::string(std::strerror(errno))}));
}

// Writes the whole of Text to a new file Name and syncs it.
void WriteSynced(const std::string& Name, const std::string& Text) {
  // O_TRUNC overwrites a side file left by an earlier failed run instead of appending to it.
  const int fd = ::open(Name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) RaiseSystem(Name);
  size_t done = 0;
  while (done < Text.size()) {
    const ssize_t n = ::write(fd, Text.data() + done, Text.size() - done);
    // An interrupted write is retried; any other failure or a zero-byte write deletes the partial
    // file before raising.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A zero return may leave errno at zero, so it is reported as ENOSPC rather than as a
      // meaningless message.
      const int saved = errno == 0 ? ENOSPC : errno;
      ::close(fd);
      ::unlink(Name.c_str());
      errno = saved;
      RaiseSystem(Name);
    }
    done += static_cast<size_t>(n);
  }
  // The data must be on disk before the caller renames this file into place, or a crash could
  // leave the journal name pointing at torn contents.
  if (::fsync(fd) != 0) {
    const int saved = errno;
    ::close(fd);
    ::unlink(Name.c_str());
    errno = saved;
    RaiseSystem(Name);
  }
  if (::close(fd) != 0) RaiseSystem(Name);
}

// Example: one entry with Final "t.dbf", Temp "t.tmp" and an empty Backup gives four lines: the
// magic, "state pending", "entry t.dbf<tab>t.tmp<tab>" and "end".
std::string JournalText(const std::vector<TSwapEntry>& Entries, bool Committed) {
  std::string text = kMagic;
  text += "\nstate ";
  text += Committed ? "commit" : "pending";
  text += "\n";
  for (const TSwapEntry& e : Entries) text += "entry " + e.Final + "\t" + e.Temp + "\t" + e.Backup + "\n";
  text += "end\n";
  return text;
}

// Writes the journal atomically: complete and synced under the side name,
// then renamed into place, then the directory synced.
void WriteJournal(const std::string& TableFile, const std::vector<TSwapEntry>& Entries, bool Committed) {
  const std::string journal = TTableSwap::JournalName(TableFile);
  const std::string side = journal + ".tmp";
  WriteSynced(side, JournalText(Entries, Committed));
  // rename replaces an existing journal in one step, so the pending journal becomes the committed
  // one with no moment where neither exists.
  if (::rename(side.c_str(), journal.c_str()) != 0) {
    const int saved = errno;
    ::unlink(side.c_str());
    errno = saved;
    RaiseSystem(journal);
  }
  SyncDirectoryOf(journal);
}

enum TJournalState { jsNone, jsPending, jsCommit, jsDamaged };

// Returns jsNone only when the file cannot be opened; the final "end" line is required, so a
// journal cut off mid-entry reads as jsDamaged.
TJournalState ReadJournal(const std::string& Journal, std::vector<TSwapEntry>& Entries) {
  std::ifstream in(Journal, std::ios::binary);
  if (!in) return jsNone;
  std::string line;
  if (!std::getline(in, line) || line != kMagic) return jsDamaged;
  if (!std::getline(in, line)) return jsDamaged;
  TJournalState state;
  if (line == "state pending")
    state = jsPending;
  else if (line == "state commit")
    state = jsCommit;
  else
    return jsDamaged;
  bool ended = false;
  while (std::getline(in, line)) {
    if (line == "end") {
      ended = true;
      break;
    }
    // Only the first two tabs are searched after the 6-character prefix, so any further tabs end
    // up inside Backup.
    if (line.rfind("entry ", 0) != 0) return jsDamaged;
    std::string rest = line.substr(6);
    const size_t t1 = rest.find('\t');
    const size_t t2 = t1 == std::string::npos ? std::string::npos : rest.find('\t', t1 + 1);
    if (t2 == std::string::npos) return jsDamaged;
    TSwapEntry e;
    e.Final = rest.substr(0, t1);
    e.Temp = rest.substr(t1 + 1, t2 - t1 - 1);
    e.Backup = rest.substr(t2 + 1);
    // An empty Temp or Backup has a meaning, but an empty Final names nothing to replace.
    if (e.Final.empty()) return jsDamaged;
    Entries.push_back(std::move(e));
  }
  return ended ? state : jsDamaged;
}

// The idempotent part of a commit: backups, renames, deletions, directory
// sync, journal removal.  Missing temporary files mean an earlier run
// renamed them already.
void FinishSwap(const std::string& TableFile, const std::vector<TSwapEntry>& Entries) {
  // Backups are linked in a first pass, so every old file is kept before any rename in the second
  // pass overwrites it.
  for (const TSwapEntry& e : Entries) {
    if (e.Backup.empty()) continue;
    // Only while the old file is still there: once its temporary file was
    // renamed over it, Final is the new file.
    const bool pending = e.Temp.empty() ? Exists(e.Final) : Exists(e.Temp);
    // Skipping an existing Backup lets a rerun after a crash avoid link failing with EEXIST.
    if (!pending || !Exists(e.Final) || Exists(e.Backup)) continue;
    if (::link(e.Final.c_str(), e.Backup.c_str()) != 0) RaiseSystem(e.Backup);
  }
  for (const TSwapEntry& e : Entries) {
    // Deletion tolerates ENOENT, and rename runs only while Temp still exists, so this pass can be
    // repeated after a partial earlier run.
    if (e.Temp.empty()) {
      if (::unlink(e.Final.c_str()) != 0 && errno != ENOENT) RaiseSystem(e.Final);
    } else if (Exists(e.Temp)) {
      if (::rename(e.Temp.c_str(), e.Final.c_str()) != 0) RaiseSystem(e.Final);
    }
  }
  // The renames are synced before the journal is removed, and the second sync makes that removal
  // itself durable.
  SyncDirectoryOf(TableFile);
  const std::string journal = TTableSwap::JournalName(TableFile);
  if (::unlink(journal.c_str()) != 0 && errno != ENOENT) RaiseSystem(journal);
  SyncDirectoryOf(TableFile);
}

// Ignores unlink failures: it runs from noexcept cleanup and for files that may never have been
// created.
void RemoveTemporaries(const std::vector<TSwapEntry>& Entries) noexcept {
  for (const TSwapEntry& e : Entries)
    if (!e.Temp.empty()) ::unlink(e.Temp.c_str());
}

// Whether another opener holds TableFile exclusively (the opener protocol of
// platform/file_lock.h): then a pending swap is live.
bool HeldExclusively(const std::string& TableFile) {
  const int fd = ::open(TableFile.c_str(), O_RDONLY | O_CLOEXEC);
  // A table that cannot be opened counts as not held, so recovery goes on to roll back.
  if (fd < 0) return false;
  bool held;
  {
    TByteRangeLocks probe(fd);
    // Only lrViolation counts as held; any other result reads as not held.
    held = probe.LockOpener(false) == lrViolation;
  }
  ::close(fd);
  return held;
}

}  // namespace

std::string TTableSwap::JournalName(const std::string& TableFile) { return TableFile + ".swap"; }

TTableSwap::TTableSwap(std::string TableFile) : FTableFile(std::move(TableFile)) {}

// A swap that was prepared but neither committed nor abandoned is rolled back here, also when an
// exception unwinds.
TTableSwap::~TTableSwap() {
  if (FPrepared && !FCommitted) Abandon();
}

void TTableSwap::Prepare(std::vector<TSwapEntry> Entries) {
  const std::string journal = JournalName(FTableFile);
  // Refused while any journal exists, pending or committed, so an unsettled swap is never
  // overwritten.
  if (Exists(journal)) throw EDbaseError(Format(STRING_SWAP_PENDING, {FTableFile, journal}));
  // Tabs and line breaks separate the journal's fields and lines, so such a name could not be read
  // back intact.
  for (const TSwapEntry& e : Entries)
    if (e.Final.find_first_of("\t\n") != std::string::npos || e.Temp.find_first_of("\t\n") != std::string::npos ||
        e.Backup.find_first_of("\t\n") != std::string::npos)
      throw EDbaseError(Format(STRING_SWAP_FAILED, {e.Final, std::string("file names may not hold tabs or line breaks")}));
  FEntries = std::move(Entries);
  // FPrepared is set only after the write succeeds, so a failed write leaves nothing for the
  // destructor to undo.
  WriteJournal(FTableFile, FEntries, false);
  FPrepared = true;
}

void TTableSwap::Commit() {
  if (!FPrepared || FCommitted) return;
  try {
    // Temporaries are synced before the journal says commit, so a committed journal never points
    // at unwritten data.
    for (const TSwapEntry& e : FEntries)
      if (!e.Temp.empty()) SyncFileByName(e.Temp);
    WriteJournal(FTableFile, FEntries, true);
  } catch (...) {
    Abandon();
    throw;
  }
  // Past the commit point: the new files win, now or at the next open.
  FCommitted = true;
  // If FinishSwap raises, FCommitted stays true: the destructor leaves the swap alone and the
  // committed journal is finished by RecoverTableSwap.
  FinishSwap(FTableFile, FEntries);
}

void TTableSwap::Abandon() noexcept {
  // A committed swap is left untouched because its temporaries may already be the final files.
  if (!FPrepared || FCommitted) return;
  RemoveTemporaries(FEntries);
  const std::string journal = JournalName(FTableFile);
  ::unlink(journal.c_str());
  ::unlink((journal + ".tmp").c_str());
  FPrepared = false;
  try {
    // A failing directory sync is swallowed because this function is noexcept.
    SyncDirectoryOf(FTableFile);
  } catch (...) {
  }
}

TSwapRecovery RecoverTableSwap(const std::string& TableFile) {
  const std::string journal = TTableSwap::JournalName(TableFile);
  // A journal that never got into place had no temporary files yet.
  ::unlink((journal + ".tmp").c_str());
  std::vector<TSwapEntry> entries;
  const TJournalState state = ReadJournal(journal, entries);
  if (state == jsNone) return srNone;
  try {
    // A committed journal is finished even if another opener holds the table, since the outcome is
    // already fixed.
    if (state == jsCommit) {
      FinishSwap(TableFile, entries);
      return srRolledForward;
    }
    if (HeldExclusively(TableFile)) return srLive;
    // A journal is written whole and renamed into place, so a damaged one
    // is not ours to act on beyond removing it: it names no files we trust.
    if (state == jsPending) RemoveTemporaries(entries);
    ::unlink(journal.c_str());
    SyncDirectoryOf(TableFile);
    return srRolledBack;
  } catch (...) {
    // Any failure leaves the journal in place and reports srNone, so a later open tries again.
    return srNone;
  }
}

void SyncFileByName(const std::string& FileName) {
  const int fd = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) RaiseSystem(FileName);
  if (::fsync(fd) != 0) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
    RaiseSystem(FileName);
  }
  ::close(fd);
}

void SyncDirectoryOf(const std::string& FileName) {
  const std::string dir = DirectoryOf(FileName);
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) RaiseSystem(dir);
  // EINVAL is accepted because fsync reports it for descriptors that do not support
  // synchronization, which can include directories.
  if (::fsync(fd) != 0 && errno != EINVAL) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
    RaiseSystem(dir);
  }
  ::close(fd);
}

}  // namespace quire
