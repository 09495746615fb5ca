// TIndexMaintainer: the table's link to one index file (see the header).
#include <cstring>
#include <filesystem>
#include <vector>

#include "engine/index/index_build_write.h"
#include "engine/index/index_maintain.h"
#include "platform/format.h"

namespace quire {

namespace {

// The key of a violation message: text keys as stored, right blanks and
// control bytes dropped; other keys in readable form.
std::string ViolationKeyText(const TIndexTagInfo& Info, const uint8_t* Key) {
  // Non-text keys are rendered by IndexKeyText; text keys are copied at KeyLen bytes and then lose
  // trailing bytes of value 32 or less, so "SMITH" padded with blanks is reported as "SMITH".
  if (Info.KeyForm != kfText) return IndexKeyText(Info, Key);
  std::string s(reinterpret_cast<const char*>(Key), static_cast<size_t>(Info.KeyLen));
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32) s.pop_back();
  return s;
}

}  // namespace

TIndexMaintainer::TIndexMaintainer(TDbaseFile& Table, const std::string& Path, bool AttachedOnOpen,
                                   TFileSystem* FileSystem)
    : FTable(Table), FPath(Path), FFile(std::make_unique<TIndexFile>(&Table)), FAttachedOnOpen(AttachedOnOpen) {
  FFile->SetFileName(Path);
  if (FileSystem) FFile->SetFileSystem(*FileSystem);
  FFile->SetWritable(true);
  FFile->Open();
  // A file the table's language driver cannot use (forced closed), one left read-only, or one that
  // did not become active cannot be maintained, so construction fails instead of handing the table
  // a link that would skip writes.
  if (FFile->ForceClose() || FFile->ForceReadOnly() || !FFile->Active())
    throw EDbaseIndexError(Format(STRING_INDEX_NOT_MAINTAINED, {Table.FileName(), Path}));
}

TIndexMaintainer::~TIndexMaintainer() {
  try {
    // Exceptions from Close are swallowed because a destructor must not throw.
    FFile->Close();
  } catch (...) {
  }
}

// The table calls Insert for new records only (appends): the record number
// lies beyond every record the file's tags hold.
bool TIndexMaintainer::Insert(int32_t RecNo, const uint8_t* Buffer) { return Change(RecNo, nullptr, Buffer, true); }

void TIndexMaintainer::Delete(int32_t RecNo, const uint8_t* Buffer) {
  // Called while unwinding: the caller reports its own error.
  try {
    // The result is ignored because Change has already cancelled the bracket on a refusal or an
    // exception, so the file is as it was.
    Change(RecNo, Buffer, nullptr);
  } catch (...) {
  }
}

bool TIndexMaintainer::Update(int32_t RecNo, const uint8_t* OldBuffer, const uint8_t* NewBuffer) {
  return Change(RecNo, OldBuffer, NewBuffer);
}

bool TIndexMaintainer::FlagChange(int32_t RecNo, const uint8_t* Buffer, bool Deleting) {
  // The image with and without the deletion flag, whichever the caller had.
  const size_t size = static_cast<size_t>(FTable.RecordSize());
  // Byte 0 of a record image is the deletion flag (' ' live, '*' deleted). Change moves the record
  // from one image to the other, so only FOR expressions that read the flag make it leave or
  // enter; equal keys are skipped.
  std::vector<uint8_t> live(Buffer, Buffer + size), dead(Buffer, Buffer + size);
  live[0] = ' ';
  dead[0] = '*';
  return Deleting ? Change(RecNo, live.data(), dead.data()) : Change(RecNo, dead.data(), live.data());
}

void TIndexMaintainer::RecordDeleted(int32_t RecNo, const uint8_t* Buffer) {
  if (!FlagChange(RecNo, Buffer, true)) RaiseKeyViolation();
}

void TIndexMaintainer::RecordRecalled(int32_t RecNo, const uint8_t* Buffer) {
  if (!FlagChange(RecNo, Buffer, false)) RaiseKeyViolation();
}

void TIndexMaintainer::RaiseKeyViolation() {
  std::string text = FViolation;
  // Clearing before the throw keeps a stale text from being reported by a later call; with nothing
  // pending, the invalid-file message is used.
  FViolation.clear();
  if (text.empty()) text = STRING_INVALID_MDX_FILE;
  throw EDbaseIndexError(text);
}

bool TIndexMaintainer::Change(int32_t RecNo, const uint8_t* Old, const uint8_t* New, bool Appending) {
  FViolation.clear();
  TIndexFile& file = *FFile;
  // Every exit below either commits or cancels this bracket, so all tags change or none do.
  file.BeginUpdate();
  try {
    // Unique tags that lost a key holder are collected here and refilled only after every tag
    // accepted, so a refused operation never scans the table.
    std::vector<std::pair<int, std::vector<uint8_t>>> readmit;
    std::vector<uint8_t>& oldKey = FOldKey;
    std::vector<uint8_t>& newKey = FNewKey;
    for (int t = 0; t < file.IndexCount(); ++t) {
      const TIndexTagInfo& info = file.Tag(t);
      const size_t len = static_cast<size_t>(info.KeyLen);
      const bool oldIn = Old && file.TagAccepts(t, Old, RecNo);
      const bool newIn = New && file.TagAccepts(t, New, RecNo);
      oldKey.assign(len, 0);
      newKey.assign(len, 0);
      if (oldIn) file.TagKey(t, Old, RecNo, oldKey.data());
      if (newIn) file.TagKey(t, New, RecNo, newKey.data());
      if (oldIn && newIn && oldKey == newKey) continue;
      // RemoveTagKey is true only when (key, RecNo) was present, so a unique tag that skipped this
      // record queues no readmit.
      if (oldIn && file.RemoveTagKey(t, oldKey.data(), RecNo) && info.UniqueMode == iuUnique)
        readmit.emplace_back(t, oldKey);
      if (newIn) {
        int32_t holder = -1;
        if (file.InsertTagKey(t, newKey.data(), RecNo, &holder, Appending && !oldIn) == TIndexFile::kiRefused) {
          // A single-index file has one unnamed tag, so its path names it in the message; holder
          // is the record already owning the key.
          const std::string name = file.IndexVersion() == xBaseIII ? FPath : info.Name;
          FViolation = Format(STRING_KEY_VIOLATION, {name, static_cast<int>(holder), ViolationKeyText(info, newKey.data())});
          file.CancelUpdate();
          return false;
        }
      }
    }
    // RecNo is excluded so the record that just left cannot readmit itself.
    for (auto& [tag, key] : readmit) Readmit(tag, key.data(), RecNo);
    file.CommitUpdate();
    return true;
  } catch (...) {
    file.CancelUpdate();
    throw;
  }
}

void TIndexMaintainer::Readmit(int Tag, const uint8_t* Key, int32_t Except) {
  TIndexFile& file = *FFile;
  // Another record already holds the key, for example the moved record under its new image, so
  // nothing is needed.
  if (file.FindTagKey(Tag, Key)) return;
  const size_t len = static_cast<size_t>(file.Tag(Tag).KeyLen);
  std::vector<uint8_t> record(static_cast<size_t>(FTable.RecordSize())), key(len);
  const int32_t count = FTable.RecordCount();
  for (int32_t n = 1; n <= count; ++n) {
    if (n == Except) continue;
    // A short read ends the scan; the key then stays absent.
    if (FTable.ReadRecord(n, record.data()) < FTable.RecordSize()) break;
    if (!file.TagAccepts(Tag, record.data(), n)) continue;
    file.TagKey(Tag, record.data(), n, key.data());
    // The byte comparison is the fast path; CompareTagKeys also accepts keys that are equal under
    // the tag's collation. For example, if records 3 and 7 hold "AB" and 3 leaves, the scan
    // reaches 7 and enters it.
    if (std::memcmp(key.data(), Key, len) != 0 && file.CompareTagKeys(Tag, key.data(), Key) != 0) continue;
    file.InsertTagKey(Tag, key.data(), n);
    return;
  }
}

}  // namespace quire
