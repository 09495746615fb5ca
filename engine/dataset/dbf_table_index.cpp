// TDbaseTable, index side: index definitions and the dataset's index
// maintenance calls, ranges, key entry and key search, Locate/Lookup
// through an index, FindFirst/FindNext, and the detail side of the master
// link.  Index order itself (IndexName, the cursor) is in
// engine/dataset/dbf_table.cpp.

#include <algorithm>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>

#include "engine/dataset/dbf_master_link.h"
#include "engine/dataset/dbf_table.h"
#include "engine/dataset/dbf_table_buffer.h"
#include "engine/index/index_cursor.h"
#include "engine/index/index_keys.h"
#include "engine/index/table_indexes.h"
#include "platform/exceptions.h"
#include "platform/format.h"

namespace quire {

using namespace dbf_buffer;

namespace {

const char* const kClosedDataset = "Cannot perform this operation on a closed dataset";

// Compares two paths byte by byte, folding only ASCII a to z to upper case, so "Cust.ndx" and
// "CUST.NDX" match. Paths of different length never match, whatever they name.
bool SameFileName(const std::string& A, const std::string& B) {
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i) {
    char a = A[i], b = B[i];
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 32);
    if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 32);
    if (a != b) return false;
  }
  return true;
}

// Drops every blank, then passes the result through IndexDefKey, so "! DELETED()" and "!DELETED()"
// give the same text for the comparisons below.
std::string WithoutSpaces(const std::string& S) {
  std::string out;
  for (char c : S)
    if (c != ' ') out += c;
  return IndexDefKey(out);
}

// A FOR condition that only leaves out deleted records.
bool ForSkipsOnlyDeleted(const std::string& For) {
  const std::string f = WithoutSpaces(For);
  // Only these three spellings count. Any other condition, even one with the same effect, makes
  // the index look as if it left live records out.
  return f == ".NOT.DELETED()" || f == "!DELETED()" || f == "NOT DELETED()";
}

// The byte that sorts lowest under the collation (NUL counts as a blank
// and is never chosen), and the one that sorts highest.
void CollationExtremes(PCollationTable Collation, uint8_t& Lowest, uint8_t& Highest) {
  // For no collation or the binary one, byte 1 is lowest and 0xFF highest. Otherwise each byte's
  // weight is compared, and the strict comparisons keep the first byte found among those of equal
  // weight.
  Lowest = 1;
  Highest = 0xFF;
  if (!Collation || Collation == BinaryCollation()) return;
  const TCollationTable& t = *Collation;
  for (int b = 1; b < 256; ++b) {
    if (t[static_cast<size_t>(b)] < t[Lowest]) Lowest = static_cast<uint8_t>(b);
    if (t[static_cast<size_t>(b)] > t[Highest]) Highest = static_cast<uint8_t>(b);
  }
}

// Converts a Locate value into a key of Index for an exact search; false
// when the index cannot hold the value's kind (the linear search decides
// then).
bool LocateValueToKey(TIndexFile& Index, const TVariant& Value, uint8_t* Key) {
  // Key is written through the index's own conversions, so it must hold the selected tag's key
  // length.
  const TIndexTagInfo& tag = Index.Selected();
  try {
    switch (tag.KeyType) {
      case 'N':
      case 'F':
      case 'O':
        // These key types take both integer and floating values; any other variant kind is
        // refused.
        if (Value.VarType() == varInteger)
          Index.IntegerToKey(Value.AsInteger(), Key);
        else if (Value.VarType() == varDouble)
          Index.NumberToKey(Value.AsFloat(), Key);
        else
          return false;
        return true;
      // Only an integer variant fits these key types; a double, even a whole one, sends the search
      // to the linear path.
      case 'I':
      case '+':
        if (Value.VarType() != varInteger) return false;
        Index.IntegerToKey(Value.AsInteger(), Key);
        return true;
      case 'D':
        if (Value.VarType() != varDate) return false;
        Index.DateToKey(Value.AsDateTime(), Key);
        return true;
      default: return false;
    }
  } catch (const EDbaseError&) {
    return false;  // no stored form (a fraction for an integer key, ...)
  }
}

// The names of the table's fields an index expression reads, in the order
// they first appear.
std::vector<TField*> ExpressionFields(const TDataSet& DataSet, const std::string& Expression) {
  std::vector<TField*> out;
  size_t i = 0;
  auto isStart = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  auto isPart = [&](char c) { return isStart(c) || (c >= '0' && c <= '9'); };
  // Scans left to right: a quoted literal is skipped whole, and an unclosed quote ends the scan.
  // For "UPPER(NAME)+DTOS(BORN)", UPPER and DTOS are calls, and NAME and BORN are looked up.
  while (i < Expression.size()) {
    const char c = Expression[i];
    if (c == '\'' || c == '"') {
      const size_t end = Expression.find(c, i + 1);
      i = end == std::string::npos ? Expression.size() : end + 1;
      continue;
    }
    if (!isStart(c)) {
      ++i;
      continue;
    }
    size_t e = i;
    while (e < Expression.size() && isPart(Expression[e])) ++e;
    size_t after = e;
    while (after < Expression.size() && Expression[after] == ' ') ++after;
    // An identifier followed by optional blanks and "(" is a function name. One right after a dot,
    // such as NOT in ".NOT.", is an operator word. Neither is looked up.
    const bool call = after < Expression.size() && Expression[after] == '(';
    const bool dotted = i > 0 && Expression[i - 1] == '.';
    if (!call && !dotted) {
      // Names that are not fields of the dataset are dropped, and a field the expression reads
      // twice is listed once.
      if (TField* f = DataSet.FindField(Expression.substr(i, e - i));
          f && std::find(out.begin(), out.end(), f) == out.end())
        out.push_back(f);
    }
    i = e;
  }
  return out;
}

}  // namespace

// --- Index definitions and index files -------------------------------------------------

struct TDbaseTable::TIndexSwitchState {
  // Concerned stays false when the active index was not in the file being left, and then
  // ReturnToIndex does nothing.
  bool Concerned = false;
  std::string IndexName;
  bool RangeSet = false;
  // Marks a range set by the master link; ReturnToIndex restores only a range that is not one.
  bool MasterRange = false;
  // The bounds' key bytes, where an empty vector stands for an open end.
  std::vector<uint8_t> Low, High;
  // The physical record the dataset was on, or -1 when the active buffer held none.
  int32_t RecNo = -1;
};

void TDbaseTable::CheckOpenForIndexes() const {
  if (!Active() || !FDbfFile) throw EDatabaseError(kClosedDataset);
}

TIndexCursor* TDbaseTable::ActiveIndexCursor() const {
  // Null in physical order, and also whenever the cursor object is not a TIndexCursor.
  return FActiveIndex ? dynamic_cast<TIndexCursor*>(FCursor.get()) : nullptr;
}

TIndexFile* TDbaseTable::IndexFileByPath(const std::string& Path, bool OpenIt) {
  // Files already open are matched by name, so asking twice never opens a file twice.
  for (auto& f : FIndexFiles)
    if (SameFileName(f->FileName(), Path)) return f.get();
  if (!OpenIt) return nullptr;
  // The opened file joins FIndexFiles, which owns it; a null result from OpenTableIndex is passed
  // on as null.
  std::unique_ptr<TIndexFile> opened = OpenTableIndex(*FDbfFile, Path, OnLocaleError);
  if (!opened) return nullptr;
  FIndexFiles.push_back(std::move(opened));
  return FIndexFiles.back().get();
}

void TDbaseTable::DiscoverIndexDefs() {
  // Temporary definitions are rebuilt from scratch on each call, so definitions for files closed
  // since the last call disappear.
  FIndexDefs->RemoveTemporary();
  if (!FDbfFile) return;
  auto addTemporary = [this](const std::string& Name, const TIndexTagInfo& Tag) {
    if (FIndexDefs->GetIndexByName(Name)) return;  // declared: kept as declared
    TDbaseIndexDef* def = FIndexDefs->Add();
    def->SetIndexFile(Name);
    def->SetSortField(Tag.Expression);
    TIndexOptions options = 0;
    // The tag's flags map onto options: descending as ixDescending, iuUnique as ixUnique,
    // iuDistinct as ixPrimary.
    if (Tag.Descending) options |= ixDescending;
    if (Tag.UniqueMode == iuUnique) options |= ixUnique;
    if (Tag.UniqueMode == iuDistinct) options |= ixPrimary;
    def->SetOptions(options);
    def->SetTemporary(true);
  };
  const std::string production = ProductionIndexFile(*FDbfFile);
  if (!production.empty()) {
    // A production index that cannot be read leaves the table readable in
    // physical order; choosing one of its tags reports the error.
    try {
      if (TIndexFile* file = IndexFileByPath(production, true))
        for (int i = 0; i < file->IndexCount(); ++i) addTemporary(file->Tag(i).Name, file->Tag(i));
    } catch (const EAbort&) {
      throw;
    } catch (const Exception&) {
    }
  }
  for (auto& f : FIndexFiles) {
    if (!production.empty() && SameFileName(f->FileName(), production)) continue;
    // Besides the production file, only open single-tag xBaseIII files get a definition, named by
    // the file name without its directory, such as "CUST.NDX".
    if (f->IndexVersion() != xBaseIII || f->IndexCount() != 1) continue;
    addTemporary(std::filesystem::path(f->FileName()).filename().string(), f->Tag(0));
  }
}

void TDbaseTable::UpdateIndexDefs() {
  // While the table is closed nothing is read, and the existing definitions stay as they are.
  if (Active()) DiscoverIndexDefs();
}

void TDbaseTable::ReleaseIndexState() {
  for (int i = 0; i < kiCount; ++i) {
    FKeyBuffers[i].reset();
    FKeyAssigned[i] = false;
  }
  // Key entry goes back to the lookup buffer, and both range flags and the bounds are dropped, so
  // nothing here still refers to an index.
  FKeyIndex = kiLookup;
  FRangeSet = false;
  FMasterRangeSet = false;
  FRangeLow.clear();
  FRangeHigh.clear();
  FIndexDefs->RemoveTemporary();
}

std::string TDbaseTable::IndexFilePathOf(const std::string& AIndexName, std::string& TagName) const {
  std::string name = AIndexName;
  while (!name.empty() && name.back() == ' ') name.pop_back();
  while (!name.empty() && name.front() == ' ') name.erase(0, 1);
  const std::filesystem::path p(name);
  // A name with an extension is a file of its own beside the table, with its tag taken from the
  // stem: "CUST.NDX" gives the tag from "CUST". A bare name is a tag of the table's MDX file, or
  // of the companion ".mdx" file when the table names none.
  if (p.has_extension()) {
    TagName = IndexDefKey(p.stem().string());
    return IndexPathBesideTable(FDbfFile->FileName(), name);
  }
  TagName = IndexDefKey(name);
  return FDbfFile->MdxFileName().empty() ? CompanionFileName(FDbfFile->FileName(), ".mdx") : FDbfFile->MdxFileName();
}

TDbaseTable::TIndexSwitchState TDbaseTable::LeaveIndexFile(const std::string& Path) {
  TIndexSwitchState state;
  // Only an active index in that very file is left. Otherwise the returned state has Concerned
  // false and nothing changes.
  if (!FActiveIndex || !SameFileName(FActiveIndex->FileName(), Path)) return state;
  CheckBrowseMode();
  state.Concerned = true;
  state.IndexName = FIndexName;
  state.RangeSet = FRangeSet;
  state.MasterRange = FMasterRangeSet;
  state.Low = FRangeLow;
  state.High = FRangeHigh;
  // Only a buffer flagged bfCurrent names a record on disk; an inserted or empty buffer leaves
  // RecNo at -1.
  if (const uint8_t* b = ActiveBuffer(); b && ReadBookmarkFlag(b) == bfCurrent) state.RecNo = BufRecNo(b);
  // The range is cancelled on the index before FActiveIndex is dropped, because ClearRangeState
  // reaches the index only through that pointer.
  ClearRangeState();
  FActiveIndex = nullptr;
  FIndexName.clear();
  FIndexFieldNames.clear();
  // A plain physical-order cursor replaces the index cursor, so the file can then be closed or
  // rewritten while the dataset stays on the same record.
  FCursor = std::make_unique<TDbaseCursor>(FDbfFile.get());
  if (state.RecNo > 0) FCursor->SetPhysicalRecNo(state.RecNo);
  CursorPosChanged();
  return state;
}

void TDbaseTable::ReturnToIndex(const TIndexSwitchState& State) {
  if (!State.Concerned) return;
  FIndexName = State.IndexName;
  try {
    SwitchCursor();
  } catch (const EAbort&) {
    throw;
  } catch (const Exception&) {
    // The index is gone (deleted, or no longer readable): physical order.
    FIndexName.clear();
    SwitchCursor();
  }
  // A user range comes back only if both saved bounds still match the new key length, since a
  // rebuilt index may have another. A master range is not restored here.
  if (FActiveIndex && State.RangeSet && !State.MasterRange) {
    const size_t len = static_cast<size_t>(FActiveIndex->KeyLen());
    const bool fits = (State.Low.empty() || State.Low.size() == len) && (State.High.empty() || State.High.size() == len);
    if (fits)
      SetRangeKeys(State.Low.empty() ? nullptr : State.Low.data(), State.High.empty() ? nullptr : State.High.data());
  }
  // A RecNo of 0, set by RunWithIndexFilesClosed when the record is not kept, or of -1 leaves the
  // cursor where SwitchCursor put it.
  if (State.RecNo > 0) FCursor->SetPhysicalRecNo(State.RecNo);
  CursorPosChanged();
  if (Active()) Resync(0);
}

void TDbaseTable::ForgetIndexFile(const std::string& Path) {
  for (auto it = FIndexFiles.begin(); it != FIndexFiles.end(); ++it) {
    // Erasing the owning pointer closes and frees the file. FActiveIndex would then dangle, hence
    // the check.
    if (!SameFileName((*it)->FileName(), Path)) continue;
    if (it->get() == FActiveIndex) return;  // never free the active index
    FIndexFiles.erase(it);
    return;
  }
}

void TDbaseTable::AddIndex(const std::string& AIndexName, const std::string& AFields, TIndexOptions Options,
                           const std::string&) {
  CheckOpenForIndexes();
  TDbaseIndexRequest request;
  request.FileName = IndexFilePathOf(AIndexName, request.TagName);
  request.Expression = AFields;
  request.Options = Options;
  // The file is left and closed before it is written, so the dataset holds no open copy of it
  // while DbaseCreateIndex changes it.
  const TIndexSwitchState state = LeaveIndexFile(request.FileName);
  ForgetIndexFile(request.FileName);
  // The dataset's progress handler serves the table file while it builds.
  FDbfFile->SetOnProgress(FOnProgress);
  try {
    // On failure the progress handler is unhooked, and the previous index, range and record are
    // restored before the error goes on.
    DbaseCreateIndex(*FDbfFile, request);
  } catch (...) {
    FDbfFile->SetOnProgress(nullptr);
    ReturnToIndex(state);
    throw;
  }
  FDbfFile->SetOnProgress(nullptr);
  // The new index file is read again from disk.
  if (!IsMultiTagIndexFile(request.FileName)) IndexFileByPath(request.FileName, true);
  ReturnToIndex(state);
  // Rediscovering adds a temporary definition for the new tag or file, unless a declared
  // definition already has its name.
  DiscoverIndexDefs();
}

void TDbaseTable::DeleteIndex(const std::string& AIndexName) {
  CheckOpenForIndexes();
  TDbaseIndexRequest request;
  request.FileName = IndexFilePathOf(AIndexName, request.TagName);
  TIndexSwitchState state = LeaveIndexFile(request.FileName);
  ForgetIndexFile(request.FileName);
  try {
    DbaseDeleteIndex(*FDbfFile, request);
  } catch (...) {
    ReturnToIndex(state);
    throw;
  }
  // The deleted index itself is not chosen again.
  if (state.Concerned && IndexDefKey(state.IndexName) == IndexDefKey(AIndexName)) {
    state.IndexName.clear();
    state.RangeSet = false;
  }
  ReturnToIndex(state);
  // A declared definition of that name is removed too, since DiscoverIndexDefs would otherwise
  // keep it.
  if (TDbaseIndexDef* def = FIndexDefs->GetIndexByName(AIndexName)) FIndexDefs->Remove(def);
  DiscoverIndexDefs();
}

void TDbaseTable::RunWithIndexFilesClosed(const std::string& Path, bool KeepRecord,
                                          const std::function<void(const std::vector<std::string>&)>& Action) {
  // An empty Path means every index file. The active index's file is then the one left, so
  // FActiveIndex is already null when FIndexFiles is cleared below.
  TIndexSwitchState state = LeaveIndexFile(Path.empty() && FActiveIndex ? FActiveIndex->FileName() : Path);
  // KeepRecord false sets RecNo to 0, which ReturnToIndex treats as no record to go back to.
  if (!KeepRecord) state.RecNo = 0;
  // Files opened by name are opened again by name afterwards.
  std::vector<std::string> reopen;
  // Names are taken before anything is closed; the same list is handed to Action and reopened
  // afterwards.
  for (auto& f : FIndexFiles) reopen.push_back(f->FileName());
  if (Path.empty())
    FIndexFiles.clear();
  else
    ForgetIndexFile(Path);
  FDbfFile->SetOnProgress(FOnProgress);
  // A failing Action is held, not thrown, so that the handler is unhooked, the files reopened and
  // the index restored first. The held error is rethrown at the end.
  std::exception_ptr failure;
  try {
    Action(reopen);
  } catch (...) {
    failure = std::current_exception();
  }
  FDbfFile->SetOnProgress(nullptr);
  for (const std::string& name : reopen) {
    try {
      IndexFileByPath(name, true);
    } catch (const EAbort&) {
      // An abort while reopening is kept only if Action did not fail, so the first failure is the
      // one rethrown.
      if (!failure) failure = std::current_exception();
    } catch (const Exception&) {
      // One that cannot be read now is left closed; choosing it reports why.
    }
  }
  ReturnToIndex(state);
  DiscoverIndexDefs();
  if (failure) std::rethrow_exception(failure);
}

void TDbaseTable::RewriteIndexFile(const TDbaseIndexHook& Hook, const std::string& Path, const std::string& TagName) {
  TDbaseIndexRequest request;
  request.FileName = Path;
  request.TagName = TagName;
  RunWithIndexFilesClosed(Path, true, [&](const std::vector<std::string>& Open) {
    // With a path, Hook runs once on that file, which is closed by then.
    if (!Path.empty()) {
      Hook(*FDbfFile, request);
      return;
    }
    // Every open index file, one at a time.
    for (const std::string& name : Open) {
      request.FileName = name;
      Hook(*FDbfFile, request);
    }
  });
}

void TDbaseTable::RegenerateIndexes() {
  CheckBrowseMode();
  // The empty path makes RunWithIndexFilesClosed close every file, and the hook then rewrites each
  // file that had been open.
  RewriteIndexFile(DbaseRegenerateIndexes, std::string(), std::string());
}

void TDbaseTable::RepageIndexFile(const std::string& AIndexFile) {
  // Unlike the calls that use CheckOpenForIndexes, a closed table makes this a quiet no-op instead
  // of an error.
  if (!Active() || !FDbfFile) return;
  CheckBrowseMode();
  std::string tag;
  const std::string path = IndexFilePathOf(AIndexFile, tag);
  RewriteIndexFile(DbaseRepageIndex, path, tag);
}

void TDbaseTable::CompactIndexFile(const std::string& AIndexFile) {
  if (!Active() || !FDbfFile) return;
  CheckBrowseMode();
  std::string tag;
  const std::string path = IndexFilePathOf(AIndexFile, tag);
  RewriteIndexFile(DbaseCompactIndex, path, tag);
}

void TDbaseTable::OpenIndexFile(const std::string& IndexFile) {
  CheckOpenForIndexes();
  // A relative name is placed beside the table, and a file that is already open is reused as it
  // is.
  const std::string path = IndexPathBesideTable(FDbfFile->FileName(), IndexFile);
  IndexFileByPath(path, true);
  DiscoverIndexDefs();
}

void TDbaseTable::CloseIndexFile(const std::string& AIndexName) {
  CheckOpenForIndexes();
  const std::string path = IndexPathBesideTable(FDbfFile->FileName(), AIndexName);
  TIndexSwitchState state = LeaveIndexFile(path);
  ForgetIndexFile(path);
  // The dataset stays in physical order, on the record it was on.
  if (state.Concerned) {
    state.IndexName.clear();
    state.RangeSet = false;
    ReturnToIndex(state);
  }
  DiscoverIndexDefs();
}

void TDbaseTable::GetIndexNames(TStrings& Strings) {
  CheckOpenForIndexes();
  Strings.Clear();
  const std::string production = ProductionIndexFile(*FDbfFile);
  for (auto& f : FIndexFiles) {
    // The production file lists each of its tags by name; every other file appears once, by file
    // name without its directory.
    if (!production.empty() && SameFileName(f->FileName(), production)) {
      for (int i = 0; i < f->IndexCount(); ++i) Strings.Add(f->Tag(i).Name);
    } else {
      Strings.Add(std::filesystem::path(f->FileName()).filename().string());
    }
  }
}

void TDbaseTable::GetAllIndexFiles(TStrings& Strings) {
  CheckOpenForIndexes();
  Strings.Clear();
  std::vector<std::string> names;
  std::error_code ec;
  // The table's own directory is scanned, or the current one when the table path has none.
  const std::filesystem::path dir = std::filesystem::path(FDbfFile->FileName()).parent_path();
  // Errors come back through ec and end the scan quietly, keeping whatever names were found so
  // far.
  for (auto it = std::filesystem::directory_iterator(dir.empty() ? "." : dir, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    const std::string name = it->path().filename().string();
    // Only the extension is compared, after IndexDefKey, against ".NDX", so MDX files are not
    // listed.
    if (IndexDefKey(it->path().extension().string()) == ".NDX") names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  for (std::string& n : names) Strings.Add(std::move(n));
}

// --- Ranges -----------------------------------------------------------------------------

void TDbaseTable::ClearRangeState() {
  // Cancels the range on the index itself as well as the saved bounds and flags.
  if (FActiveIndex) FActiveIndex->CancelRange();
  FRangeSet = false;
  FMasterRangeSet = false;
  FRangeLow.clear();
  FRangeHigh.clear();
}

void TDbaseTable::SetRangeKeys(const uint8_t* Low, const uint8_t* High) {
  if (!FActiveIndex) return;
  // Each non-null bound must hold KeyLen bytes. A null bound leaves that end open and is stored as
  // an empty vector.
  const size_t len = static_cast<size_t>(FActiveIndex->KeyLen());
  FActiveIndex->SetRange(Low, High);
  FRangeSet = true;
  // The flag is cleared here for every caller; CheckMasterRange sets it again after its call.
  FMasterRangeSet = false;
  FRangeLow.assign(Low ? Low : nullptr, Low ? Low + len : nullptr);
  FRangeHigh.assign(High ? High : nullptr, High ? High + len : nullptr);
  if (Active() && FCursor) First();
}

void TDbaseTable::ApplyEmptyRange() {
  if (!FActiveIndex) return;
  TIndexFile& ix = *FActiveIndex;
  const TIndexTagInfo& tag = ix.Selected();
  const size_t len = static_cast<size_t>(tag.KeyLen);
  // Both keys get one spare zero byte past the key length.
  std::vector<uint8_t> a(len + 1, 0), b(len + 1, 0);
  // Two keys in the tag's order; the higher one as the low bound leaves
  // no key between.
  switch (tag.KeyForm) {
    // For text keys, a key of all lowest bytes is set against one of all highest. With the binary
    // collation that is all 0x01 against all 0xFF.
    case kfText: {
      uint8_t lowest, highest;
      CollationExtremes(ix.Collation(), lowest, highest);
      std::fill(a.begin(), a.begin() + static_cast<long>(len), lowest);
      std::fill(b.begin(), b.begin() + static_cast<long>(len), highest);
      break;
    }
    case kfRaw:
      // For key types 'I', '+' and 'O' the keys of 0 and 1 are built. Other raw keys compare all
      // zero bytes against all 0xFF bytes.
      if (tag.KeyType == 'I' || tag.KeyType == '+' || tag.KeyType == 'O') {
        ix.NumberToKey(0, a.data());
        ix.NumberToKey(1, b.data());
      } else {
        std::fill(b.begin(), b.begin() + static_cast<long>(len), uint8_t(0xFF));
      }
      break;
    default:
      // Date keys and the remaining number keys also use the keys of 0 and 1.
      if (tag.KeyType == 'D') {
        ix.DateToKey(0, a.data());
        ix.DateToKey(1, b.data());
      } else {
        ix.NumberToKey(0, a.data());
        ix.NumberToKey(1, b.data());
      }
      break;
  }
  // Whichever key compares higher becomes the low bound. For the keys of 0 and 1, CompareKeys(a,
  // b) is negative, so the range runs from the key of 1 down to the key of 0 and holds nothing.
  if (ix.CompareKeys(a.data(), b.data()) > 0)
    SetRangeKeys(a.data(), b.data());
  else
    SetRangeKeys(b.data(), a.data());
}

void TDbaseTable::SetRange(const TVariant& LowRange, const TVariant& HighRange, bool KeyIsANSI) {
  TIndexCursor* cursor = ActiveIndexCursor();
  // A null bound, or the lack of an index cursor, leaves the current range untouched.
  if (!cursor || LowRange.IsNull() || HighRange.IsNull()) return;
  const size_t len = static_cast<size_t>(FActiveIndex->KeyLen());
  auto convert = [&](const TVariant& Value, std::vector<uint8_t>& Key) {
    Key.assign(len + 1, 0);
    // For a character key, ANSI string text is first passed through TranslateText and then
    // converted by the cursor. Other values go to VariantToBuffer unchanged.
    if (KeyIsANSI && FActiveIndex->KeyType() == 'C' && Value.VarType() == varString)
      cursor->VariantToBuffer(TVariant(TranslateText(Value.AsString(), true)), Key.data());
    else
      cursor->VariantToBuffer(Value, Key.data());
  };
  std::vector<uint8_t> low, high;
  convert(LowRange, low);
  convert(HighRange, high);
  // A low bound above the high one: no key lies between them.
  if (FActiveIndex->CompareKeys(low.data(), high.data()) > 0) {
    ApplyEmptyRange();
    return;
  }
  SetRangeKeys(low.data(), high.data());
}

void TDbaseTable::SetRangePChar(const char* LowRange, const char* HighRange, bool KeyIsANSI) {
  if (!ActiveIndexCursor() || !LowRange || !HighRange) return;
  // A non-character key takes the texts as string variants, with no ANSI translation.
  if (FActiveIndex->KeyType() != 'C') {
    SetRange(TVariant(std::string(LowRange)), TVariant(std::string(HighRange)), false);
    return;
  }
  const size_t len = static_cast<size_t>(FActiveIndex->KeyLen());
  std::vector<uint8_t> low(len + 1, 0), high(len + 1, 0);
  FActiveIndex->TextToKey(KeyIsANSI ? TranslateText(LowRange, true) : std::string(LowRange), low.data());
  FActiveIndex->TextToKey(KeyIsANSI ? TranslateText(HighRange, true) : std::string(HighRange), high.data());
  if (FActiveIndex->CompareKeys(low.data(), high.data()) > 0) {
    ApplyEmptyRange();
    return;
  }
  SetRangeKeys(low.data(), high.data());
}

void TDbaseTable::CancelRange() {
  if (!FActiveIndex) return;
  ClearRangeState();
  // Refresh rereads the records now that the bounds no longer apply.
  if (Active()) Refresh();
}

// The Set forms start from a cleared buffer; the Edit forms keep the bound entered before.
void TDbaseTable::SetRangeStart() { BeginKeyEntry(kiRangeStart, true); }
void TDbaseTable::SetRangeEnd() { BeginKeyEntry(kiRangeEnd, true); }
void TDbaseTable::EditRangeStart() { BeginKeyEntry(kiRangeStart, false); }
void TDbaseTable::EditRangeEnd() { BeginKeyEntry(kiRangeEnd, false); }

void TDbaseTable::ApplyRange() {
  CheckBrowseMode();
  if (!ActiveIndexCursor()) return;
  const size_t len = static_cast<size_t>(FActiveIndex->KeyLen());
  // A bound comes from its key-entry buffer only when that buffer exists and FKeyAssigned marks
  // it; otherwise that end stays open.
  auto bound = [&](TKeyIndex Which, std::vector<uint8_t>& Key) {
    Key.clear();
    const uint8_t* buffer = FKeyBuffers[Which].get();
    if (!buffer || !FKeyAssigned[Which]) return;
    // The key is built from the buffer's record image with record number 0 and copied into Key.
    const uint8_t* k = FActiveIndex->ExtractKeyFromBuffer(buffer + kHeaderSize, 0);
    Key.assign(k, k + len);
  };
  std::vector<uint8_t> low, high;
  bound(kiRangeStart, low);
  bound(kiRangeEnd, high);
  // Two set bounds in the wrong order give the empty range instead of an inverted one.
  if (!low.empty() && !high.empty() && FActiveIndex->CompareKeys(low.data(), high.data()) > 0) {
    ApplyEmptyRange();
    return;
  }
  SetRangeKeys(low.empty() ? nullptr : low.data(), high.empty() ? nullptr : high.data());
}

// --- Key entry and key search --------------------------------------------------------------

uint8_t* TDbaseTable::KeyEntryBuffer() const { return FKeyBuffers[FKeyIndex].get(); }

void TDbaseTable::BeginKeyEntry(TKeyIndex Which, bool Clear) {
  CheckBrowseMode();
  // On first use the buffer is allocated and then always cleared, whatever Clear says.
  if (!FKeyBuffers[Which]) {
    FKeyBuffers[Which] = AllocateRecordBuffer();
    Clear = true;
  }
  uint8_t* buffer = FKeyBuffers[Which].get();
  if (Clear) {
    // Zeroes the whole buffer, header included, then lets InitializeRecord and
    // ClearCalculatedFields prepare the record image.
    std::memset(buffer, 0, static_cast<size_t>(BufferSize()));
    InitializeRecord(buffer);
    ClearCalculatedFields(buffer);
    // A cleared bound is marked unassigned, so ApplyRange leaves that end open.
    FKeyAssigned[Which] = false;
  }
  FKeyIndex = Which;
  // dsSetKey is the state GotoCommon checks in order to take its key from KeyEntryBuffer.
  SetState(dsSetKey);
  SetModified(true);
  DataEvent(deDataSetChange);
}

void TDbaseTable::EndKeyEntry() {
  DataEvent(deCheckBrowseMode);
  SetState(dsBrowse);
  DataEvent(deDataSetChange);
}

void TDbaseTable::SetKey() { BeginKeyEntry(kiLookup, true); }
void TDbaseTable::EditKey() { BeginKeyEntry(kiLookup, false); }

void TDbaseTable::Post() {
  // The state is read before the base Post, and key entry ends only if it was on before and is
  // still on afterwards.
  const bool keyEntry = State() == dsSetKey;
  TDataSet::Post();
  if (keyEntry && State() == dsSetKey) EndKeyEntry();
}

void TDbaseTable::Cancel() {
  // After the base Cancel, a dataset still in dsSetKey returns to browse mode.
  TDataSet::Cancel();
  if (State() == dsSetKey) EndKeyEntry();
}

bool TDbaseTable::GotoCommon(TSearchKeyType SearchType) {
  if (ActiveIndexCursor()) {
    // In key entry the key comes from the entry buffer with record number 0; otherwise it comes
    // from the active record with its own number.
    uint8_t* buffer = State() == dsSetKey ? KeyEntryBuffer() : ActiveBuffer();
    if (buffer) {
      const int32_t recNo = State() == dsSetKey ? 0 : BufRecNo(buffer);
      const uint8_t* k = FActiveIndex->ExtractKeyFromBuffer(buffer + kHeaderSize, recNo);
      // The key is copied out at the index's key length before the search.
      const std::vector<uint8_t> key(k, k + FActiveIndex->KeyLen());
      return SearchKeyBuffer(key.data(), SearchType);
    }
  }
  // Without an index cursor or a buffer, the only effect is CheckBrowseMode, and the result is
  // false.
  CheckBrowseMode();
  return false;
}

bool TDbaseTable::GotoKey() { return GotoCommon(stEqual); }
void TDbaseTable::GotoNearest() { GotoCommon(stGreaterEqual); }

bool TDbaseTable::FindKey(const std::vector<TVariant>& KeyValues) {
  CheckBrowseMode();
  if (!ActiveIndexCursor()) return false;
  SetKey();
  try {
    // Values go to the fields in the order the index expression first reads them: for
    // "LAST+FIRST", {"Smith", "Jo"} sets LAST and then FIRST. Extra values are ignored, and fields
    // without a value stay as SetKey cleared them.
    const std::vector<TField*> fields = ExpressionFields(*this, FActiveIndex->Expression());
    for (size_t i = 0; i < fields.size() && i < KeyValues.size(); ++i) fields[i]->SetValue(KeyValues[i]);
  } catch (...) {
    // A failing assignment ends key entry before the error goes on.
    Cancel();
    throw;
  }
  return GotoKey();
}

void TDbaseTable::FindNearest(const std::vector<TVariant>& KeyValues) {
  CheckBrowseMode();
  if (!ActiveIndexCursor()) return;
  SetKey();
  try {
    const std::vector<TField*> fields = ExpressionFields(*this, FActiveIndex->Expression());
    for (size_t i = 0; i < fields.size() && i < KeyValues.size(); ++i) fields[i]->SetValue(KeyValues[i]);
  } catch (...) {
    Cancel();
    throw;
  }
  GotoNearest();
}

bool TDbaseTable::SearchKeyBuffer(const uint8_t* Key, TSearchKeyType SearchType) {
  if (!ActiveIndexCursor()) return false;
  CheckBrowseMode();
  TIndexFile& ix = *FActiveIndex;
  // Position and the current record are saved first, so that a failed exact search can put the
  // cursor back.
  const int64_t before = FCursor->SequentialRecNo();
  const uint8_t* active = ActiveBuffer();
  const int32_t wasOn = active && ReadBookmarkFlag(active) == bfCurrent ? BufRecNo(active) : -1;
  bool found = ix.SearchKey(Key, SearchType);
  // A failed exact search returns without any scroll notice. A failed nearest search still resyncs
  // and lands on whatever follows.
  if (!found && SearchType == stEqual) {
    FCursor->SetSequentialRecNo(before);
    return false;
  }
  NotifyBeforeScroll();
  CursorPosChanged();
  Resync(0);
  CursorPosChanged();
  UpdateCursorPos();
  bool result = false;
  // Where the dataset landed (a deleted or filtered record at the key is
  // passed over): its key against the one searched for.
  if (const uint8_t* current = found && !IsEmpty() ? ix.CurrentKey() : nullptr) {
    const int r = ix.CompareKeys(Key, current);
    // r compares the searched key with the current one. An exact search needs r == 0,
    // stGreaterEqual needs r <= 0 and not Eof, and any other type needs r < 0. Searching nearest
    // for the key of 5 and landing on the key of 7 gives r < 0, so the result is true.
    result = SearchType == stEqual ? r == 0 : (!Eof() && (SearchType == stGreaterEqual ? r <= 0 : r < 0));
  }
  // An equal key that only deleted or filtered records hold is missing:
  // the dataset goes back to the record it was on.
  if (!result && SearchType == stEqual && wasOn > 0) {
    FCursor->SetPhysicalRecNo(wasOn);
    CursorPosChanged();
    Resync(0);
  }
  NotifyAfterScroll();
  return result;
}

bool TDbaseTable::SearchKey(const TVariant& Key, TSearchKeyType SearchType, bool KeyIsANSI) {
  TIndexCursor* cursor = ActiveIndexCursor();
  if (!cursor || Key.IsNull()) return false;
  // The key buffer holds KeyLen bytes plus a trailing zero, all zero-filled before the conversion.
  std::vector<uint8_t> key(static_cast<size_t>(FActiveIndex->KeyLen()) + 1, 0);
  if (KeyIsANSI && FActiveIndex->KeyType() == 'C' && Key.VarType() == varString)
    cursor->VariantToBuffer(TVariant(TranslateText(Key.AsString(), true)), key.data());
  else
    cursor->VariantToBuffer(Key, key.data());
  return SearchKeyBuffer(key.data(), SearchType);
}

bool TDbaseTable::SearchKeyPChar(const char* Key, TSearchKeyType SearchType, bool KeyIsANSI) {
  if (!ActiveIndexCursor() || !Key) return false;
  // A non-character key goes through the variant conversion, without ANSI translation.
  if (FActiveIndex->KeyType() != 'C') return SearchKey(TVariant(std::string(Key)), SearchType, false);
  std::vector<uint8_t> key(static_cast<size_t>(FActiveIndex->KeyLen()) + 1, 0);
  FActiveIndex->TextToKey(KeyIsANSI ? TranslateText(Key, true) : std::string(Key), key.data());
  return SearchKeyBuffer(key.data(), SearchType);
}

// Both this and CompareKeys answer 0 in physical order.
int TDbaseTable::KeySize() const { return ActiveIndexCursor() ? FActiveIndex->KeyLen() : 0; }

int TDbaseTable::CompareKeys(const uint8_t* Key1, const uint8_t* Key2) const {
  return ActiveIndexCursor() ? FActiveIndex->CompareKeys(Key1, Key2) : 0;
}

void TDbaseTable::ExtractKey(char* KeyBuffer) {
  // KeyBuffer must hold KeyLen + 1 bytes. It gets an empty string when there is no index, no
  // record or no current key.
  KeyBuffer[0] = 0;
  if (!ActiveIndexCursor() || IsEmpty()) return;
  // Brings the index in line with the dataset's record, so CurrentKey is that record's key.
  UpdateCursorPos();
  const uint8_t* key = FActiveIndex->CurrentKey();
  if (!key) return;
  const size_t len = static_cast<size_t>(FActiveIndex->KeyLen());
  std::memcpy(KeyBuffer, key, len);
  KeyBuffer[len] = 0;
}

const uint8_t* TDbaseTable::PrepareKey(const uint8_t* Buffer, TExpressionType BufferType, int Length) {
  if (!FActiveIndex || !Buffer) return nullptr;
  TIndexFile& ix = *FActiveIndex;
  const TIndexTagInfo& tag = ix.Selected();
  // The result points into FPreparedKey and stays valid until the next PrepareKey call. nullptr
  // means the value cannot form a key of the selected tag.
  FPreparedKey.assign(static_cast<size_t>(tag.KeyLen) + 1, 0);
  uint8_t* dest = FPreparedKey.data();
  try {
    switch (BufferType) {
      case etString: {
        if (tag.KeyForm != kfText) return nullptr;
        // A negative Length means a NUL-terminated string. Trailing blanks and NULs are trimmed:
        // "AB  " with Length 4 gives n = 2.
        size_t n = Length >= 0 ? static_cast<size_t>(Length) : std::strlen(reinterpret_cast<const char*>(Buffer));
        while (n > 0 && (Buffer[n - 1] == ' ' || Buffer[n - 1] == 0)) --n;
        // Keys are blank-padded: a longer text equals no key.
        if (n > static_cast<size_t>(tag.KeyLen)) return nullptr;
        ix.TextToKey(std::string(reinterpret_cast<const char*>(Buffer), n), dest);
        return dest;
      }
      case etInteger:
      case etLargeInt: {
        // Integer buffers are refused for text keys and for key types 'D' and '@'.
        if (tag.KeyForm == kfText || tag.KeyType == 'D' || tag.KeyType == '@') return nullptr;
        int64_t v;
        // etInteger reads four bytes and etLargeInt eight, both in host byte order.
        if (BufferType == etInteger) {
          int32_t v32;
          std::memcpy(&v32, Buffer, sizeof v32);
          v = v32;
        } else {
          std::memcpy(&v, Buffer, sizeof v);
        }
        ix.IntegerToKey(v, dest);
        return dest;
      }
      case etFloat: {
        if (tag.KeyForm == kfText || tag.KeyType == 'D' || tag.KeyType == '@') return nullptr;
        double v;
        std::memcpy(&v, Buffer, sizeof v);
        ix.NumberToKey(v, dest);
        return dest;
      }
      case etDateTime: {
        // Only etDateTime builds a date key, and no other key type takes it.
        if (tag.KeyType != 'D') return nullptr;
        double v;
        std::memcpy(&v, Buffer, sizeof v);
        ix.DateToKey(v, dest);
        return dest;
      }
      default: return nullptr;
    }
  } catch (const EDbaseError&) {
    return nullptr;  // the value has no stored form in this key type
  }
}

// --- Locate through an index -----------------------------------------------------------------

bool TDbaseTable::CandidateMatches(const std::vector<TField*>& Fields, const TVariant& KeyValues,
                                   TLocateOptions Options) {
  // FFilterBuffer holds the candidate; the state is dsFilter.
  bool acceptable = FShowDeleted || FFilterBuffer[kHeaderSize] != '*';
  // A record flagged '*' in its first image byte counts only while FShowDeleted is set. The
  // calculated fields, the filter and the Locate values are then checked on it.
  if (!acceptable) return false;
  GetCalcFields(FFilterBuffer);
  if (Filtered()) EvaluateFilter(acceptable);
  return acceptable && RecordMatches(Fields, KeyValues, Options);
}

// Walks the keys of Index that can belong to a matching record (equal to
// the value's key, or beginning with it for a partial text search) and
// checks each record as the linear search would.
bool TDbaseTable::LocateIndexed(TIndexFile& Index, const std::string& KeyFields, const TVariant& KeyValues,
                                TLocateOptions Options) {
  const std::vector<TField*> fields = FieldList(KeyFields);
  // Only the first value builds the key, since LocateRecord sends a single field and value here.
  const TVariant& value = KeyValues.IsArray() ? KeyValues.Item(0) : KeyValues;
  const TIndexTagInfo& tag = Index.Selected();
  const size_t len = static_cast<size_t>(tag.KeyLen);
  std::vector<uint8_t> key(len + 1, 0);
  bool prefixMode = false;  // compare the first prefixLen bytes only
  int prefixLen = 0;
  if (tag.KeyForm == kfText) {
    // The text is translated with TranslateText before it becomes a key.
    const std::string text = TranslateText(value.AsString(), true);
    // For "SM" in a ten-byte key, the search key is "SM" followed by eight lowest bytes, and only
    // its first two bytes are compared below. A text of the full key length or longer takes the
    // exact path.
    if ((Options & loPartialKey) != 0 && text.size() < len) {
      // Every key that begins with the text sorts at or after the text
      // followed by the lowest byte of the collation.
      uint8_t lowest, highest;
      CollationExtremes(Index.Collation(), lowest, highest);
      std::memcpy(key.data(), text.data(), text.size());
      std::fill(key.begin() + static_cast<long>(text.size()), key.begin() + static_cast<long>(len), lowest);
      prefixMode = true;
      prefixLen = static_cast<int>(text.size());
    } else {
      Index.TextToKey(text, key.data());
    }
  } else if (!LocateValueToKey(Index, value, key.data())) {
    return false;
  }

  // FFilterBuffer is the spare buffer. Under dsFilter, field reads see the candidate loaded into
  // it.
  FFilterBuffer = SpareBuffer();
  const TDataSetState saved = SetTempState(dsFilter);
  bool found = false;
  try {
    // The walk starts at the first key at or above the search key.
    bool on = Index.SearchKey(key.data(), stGreaterEqual);
    while (on) {
      const uint8_t* current = Index.CurrentKey();
      if (!current) break;
      // A prefixLen of 0, from an empty partial text, makes every key count, so the whole index is
      // walked from its start.
      const int c = !prefixMode       ? Index.CompareKeys(current, key.data())
                    : prefixLen == 0 ? 0
                                     : CompareIndexKeys(kfText, Index.Collation(), current, key.data(), prefixLen);
      if (c > 0) break;  // past every key that could match
      if (c == 0) {
        const int32_t recNo = Index.PhysicalRecNo();
        // Record numbers the table does not hold, and reads shorter than a record, are passed
        // over.
        if (recNo > 0 && FDbfFile->IsRecordPresent(recNo) &&
            FDbfFile->ReadRecord(recNo, FFilterBuffer + kHeaderSize) >= FDbfFile->RecordSize()) {
          SetBufRecNo(FFilterBuffer, recNo);
          FFilterBuffer[kFlagOffset] = bfCurrent;
          SetBufSeqNo(FFilterBuffer, Index.SequentialRecNo());
          if (CandidateMatches(fields, KeyValues, Options)) {
            found = true;
            // FLocateRecNo carries the match back to LocateRecord, which moves the cursor there.
            FLocateRecNo = recNo;
            break;
          }
        }
      }
      on = Index.Next();
    }
  } catch (...) {
    RestoreState(saved);
    throw;
  }
  RestoreState(saved);
  return found;
}

// Whether Index can find the candidates for KeyFields = value: a plain key
// on exactly that field, ascending, and a key type that holds the value's
// kind.
static bool IndexAnswers(TIndexFile& Index, const std::string& KeyFields, TField& Field, const TVariant& Value) {
  const TIndexTagInfo& tag = Index.Selected();
  // Descending tags are refused because the walk in LocateIndexed stops at the first key above the
  // value. The expression must equal the field name under IndexDefKey, so "UPPER(NAME)" never
  // answers for NAME.
  if (tag.Descending || IndexDefKey(tag.Expression) != IndexDefKey(KeyFields)) return false;
  const TFieldType ft = Field.DataType();
  switch (tag.KeyType) {
    case 'C':
      // Character keys take only string values, and only on string or fixed-char fields.
      return Value.VarType() == varString && (ft == ftString || ft == ftFixedChar);
    case 'N':
    case 'F':
    case 'O':
      return Value.VarType() == varInteger || Value.VarType() == varDouble;
    case 'I':
    case '+':
      return Value.VarType() == varInteger;
    case 'D':
      return Value.VarType() == varDate && (ft == ftDate || ft == ftDateTime);
    default: return false;
  }
}

bool TDbaseTable::LocateRecord(const std::string& KeyFields, const TVariant& KeyValues, TLocateOptions Options) {
  // Stays -1 until an indexed search finds a record.
  FLocateRecNo = -1;
  const bool oneValue = !KeyValues.IsArray() || KeyValues.ArrayCount() == 1;
  // Case-insensitive searches, several values, a null value and a closed file always take the
  // linear path.
  if ((Options & loCaseInsensitive) != 0 || !oneValue || KeyValues.IsNull() || !FDbfFile)
    return LocateLinear(KeyFields, KeyValues, Options);
  const std::vector<TField*> fields = FieldList(KeyFields);
  // An index search needs exactly one field, with a positive FieldNo.
  if (fields.size() != 1 || fields[0]->FieldNo() <= 0) return LocateLinear(KeyFields, KeyValues, Options);
  const TVariant& value = KeyValues.IsArray() ? KeyValues.Item(0) : KeyValues;
  if (value.IsNull()) return LocateLinear(KeyFields, KeyValues, Options);

  // The active index: the search walks the cursor's own order, range and
  // FOR condition included.
  if (ActiveIndexCursor() && IndexAnswers(*FActiveIndex, KeyFields, *fields[0], value)) {
    // Walking the cursor's own index respects its range and FOR condition, so no other check is
    // needed here.
    const bool found = LocateIndexed(*FActiveIndex, KeyFields, KeyValues, Options);
    if (found) FCursor->SetPhysicalRecNo(FLocateRecNo);
    return found;
  }

  // Another open index, only when it sees every record the cursor shows:
  // no range on the cursor, and neither the cursor's index nor this one
  // leaves records out (a FOR condition that only drops deleted records is
  // fine while they are hidden anyway).
  const TDbaseIndexDef* def = FIndexDefs->GetIndexByField(KeyFields);
  if (!def || FRangeSet) return LocateLinear(KeyFields, KeyValues, Options);
  auto showsAll = [this](const TIndexTagInfo& Tag) {
    return Tag.ForExpression.empty() || (!FShowDeleted && ForSkipsOnlyDeleted(Tag.ForExpression));
  };
  if (FActiveIndex && !showsAll(FActiveIndex->Selected())) return LocateLinear(KeyFields, KeyValues, Options);
  std::string tagName;
  const std::string path = IndexFilePathOf(def->Name(), tagName);
  // Only an index file that is already open is used; a Locate never opens one.
  TIndexFile* file = IndexFileByPath(path, false);
  if (!file) return LocateLinear(KeyFields, KeyValues, Options);
  // A single-tag xBaseIII file's only tag is at 0. Other files look the tag up by name, where -1
  // means absent.
  const int tagAt = file->IndexVersion() == xBaseIII ? 0 : file->IndexOf(tagName);
  if (tagAt < 0) return LocateLinear(KeyFields, KeyValues, Options);

  // The file's selected tag, and the cursor's position when the file is the cursor's own, are
  // restored on every way out.
  const int previous = file->SelectedIndex();
  const bool shared = file == FActiveIndex;
  // While another tag of the cursor's own file is selected, handlers that
  // run for each candidate (filter, calculated fields) must not see the
  // dataset: they might move it.
  if (shared && ((Filtered() && OnFilterRecord) || OnCalcFields)) return LocateLinear(KeyFields, KeyValues, Options);
  const int64_t position = FCursor->SequentialRecNo();
  bool found = false;
  auto restore = [&] {
    file->SelectIndex(previous);
    if (shared) FCursor->SetSequentialRecNo(position);
  };
  try {
    file->SelectIndex(tagAt);
    // Checked only now because IndexAnswers and showsAll read the tag that has just been selected.
    if (IndexAnswers(*file, KeyFields, *fields[0], value) && showsAll(file->Selected())) {
      found = LocateIndexed(*file, KeyFields, KeyValues, Options);
      restore();
    } else {
      restore();
      return LocateLinear(KeyFields, KeyValues, Options);
    }
  } catch (...) {
    restore();
    throw;
  }
  // The cursor moves by physical number, so a record found through another index is shown in the
  // cursor's own order.
  if (found) FCursor->SetPhysicalRecNo(FLocateRecNo);
  return found;
}

// --- FindFirst, FindNext, FindPrior, FindLast ---------------------------------------------------

bool TDbaseTable::SearchRecord(bool Restart, bool GoForward) {
  CheckBrowseMode();
  if (!FCursor) return false;
  NotifyBeforeScroll();
  UpdateCursorPos();
  const int64_t position = FCursor->SequentialRecNo();
  // Set only while the fetch runs, and cleared on both the success and the failure path.
  FFindRecordFilter = true;
  TGetResult result = grEOF;
  try {
    if (GoForward) {
      // Restart begins at the first or last record; otherwise the fetch moves on from the current
      // one.
      if (Restart) FCursor->First();
      result = FetchRecord(FTempBuffer.get(), gmNext, true);
    } else {
      if (Restart) FCursor->Last();
      result = FetchRecord(FTempBuffer.get(), gmPrior, true);
    }
  } catch (...) {
    FFindRecordFilter = false;
    FCursor->SetSequentialRecNo(position);
    CursorPosChanged();
    FScrolling = false;
    throw;
  }
  FFindRecordFilter = false;
  // Without a record, the cursor goes back where it was and no after-scroll notice is sent.
  if (result != grOK) {
    FCursor->SetSequentialRecNo(position);
    CursorPosChanged();
    FScrolling = false;
    return false;
  }
  CursorPosChanged();
  Resync(0);
  NotifyAfterScroll();
  return true;
}

// --- Master/detail, detail side ----------------------------------------------------------------

TDataSource* TDbaseTable::MasterSource() const { return FMasterLink->DataSource(); }

void TDbaseTable::SetMasterSource(TDataSource* Value) {
  // IsLinkedTo decides whether linking to Value would make a circle, and such a link is refused.
  if (Value && IsLinkedTo(Value)) throw EDatabaseError("Circular datalinks are not allowed");
  FMasterLink->SetDataSource(Value);
  // Removing the source drops a master range; a range the user set is kept.
  if (!Value && FMasterRangeSet) MasterDisabled();
}

const std::string& TDbaseTable::MasterFields() const { return FMasterLink->FieldNames(); }

void TDbaseTable::SetMasterFields(const std::string& Value) {
  const bool wasLinked = !FMasterLink->FieldNames().empty();
  FMasterLink->SetFieldNames(Value);
  // Only a change from some field names to none drops the master range.
  if (wasLinked && Value.empty() && FMasterRangeSet) MasterDisabled();
}

void TDbaseTable::MasterChanged() {
  CheckBrowseMode();
  CheckMasterRange();
}

void TDbaseTable::MasterDisabled() {
  // A user range is left alone: only a range CheckMasterRange set is cleared, after which the
  // dataset moves to its first record.
  if (!FMasterRangeSet) return;
  ClearRangeState();
  if (Active()) First();
}

void TDbaseTable::AfterIndexSwitched() { CheckMasterRange(); }

void TDbaseTable::CheckMasterRange() {
  if (!FCursor || !FDbfFile) return;
  TDbaseMasterLink& link = *FMasterLink;
  // No source, no field names or an inactive link removes the master restriction.
  if (!link.DataSource() || link.FieldNames().empty() || !link.Active()) {
    MasterDisabled();
    return;
  }
  if (!ActiveIndexCursor()) return;  // a detail without an index is not restricted
  // Runs before FieldsVal and KeyTranslation are read.
  link.SettleKeyTranslation();
  const uint8_t* value = nullptr;
  TExpressionType type = etUnknown;
  int length = 0;
  bool isNull = false;
  const uint8_t* key = nullptr;
  // No current master record, an expression that did not compile, a null
  // value: no key, so the detail shows nothing.
  if (link.FieldsVal(value, type, length, isNull)) {
    if (type == etString) {
      std::string text(reinterpret_cast<const char*>(value), static_cast<size_t>(std::max(length, 0)));
      // With KeyTranslation set, the master first translates its text with false, and this table
      // then translates it with true before it becomes a key.
      if (link.KeyTranslation()) text = TranslateText(link.Master()->TranslateText(text, false), true);
      key = PrepareKey(reinterpret_cast<const uint8_t*>(text.data()), etString, static_cast<int>(text.size()));
    } else if (!isNull) {
      // A null value that is not text leaves key null, which gives the empty range.
      key = PrepareKey(value, type);
    }
  }
  if (key) {
    // The key is copied out of FPreparedKey, which the next PrepareKey call overwrites. Both
    // bounds are the same key, so only records with exactly that key show.
    const std::vector<uint8_t> k(key, key + FActiveIndex->KeyLen());
    SetRangeKeys(k.data(), k.data());
  } else {
    ApplyEmptyRange();
  }
  // Set after SetRangeKeys or ApplyEmptyRange, which clear it, so that MasterDisabled can tell
  // this range apart from a user range.
  FMasterRangeSet = true;
}

}  // namespace quire
