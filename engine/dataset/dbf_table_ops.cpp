// TDbaseTable's whole-table operations: emptying, packing, restructuring.
//
// The table file does the work (engine/table/dbf_pack.cpp,
// dbf_restructure.cpp: new files built beside the old ones and swapped in
// as one).  The dataset side checks that it may run now and afterwards puts
// the dataset on the new records: packing and emptying renumber records, so
// nothing the dataset held about the old ones (record buffers, bookmarks,
// memo values read) may survive; the dataset goes to its first record.
#include <cstdio>
#include <memory>

#include "engine/dataset/dbf_blob_stream.h"
#include "engine/dataset/dbf_table.h"
#include "engine/table/dbf_file.h"
#include "platform/format.h"

namespace quire {

namespace {

constexpr char STRING_NOT_IN_BROWSE_STATE[] =
    "Post or cancel the record being edited before packing or emptying the table.";

// "Invalid field type '%s' for field '%s'.": the first argument describes
// the type character.
std::string DescribeTypeChar(char C) {
  const unsigned char c = static_cast<unsigned char>(C);
  std::string text = " ";
  if (c == 0)
    text += "NULL";
  else if (c >= 128)
    text += "ASCII " + std::to_string(c);
  else
    text += std::string(" \"") + C + "\" ";
  char hex[8];
  std::snprintf(hex, sizeof hex, "%X", c);
  return text + "(#" + hex + ") ";
}

}  // namespace

void TDbaseTable::CheckWholeTableOperation() {
  if (!Active()) throw EDatabaseError("Cannot perform this operation on a closed dataset");
  if (State() != dsBrowse) throw EDbaseError(STRING_NOT_IN_BROWSE_STATE);
}

void TDbaseTable::AfterWholeTableOperation() {
  // Memo values and record images of the old numbering are gone.
  for (std::shared_ptr<TDbaseBlobStream>& s : FBlobStreams) s.reset();
  // The table file read its descriptors again.
  PrepareFieldReaders();
  First();
}

int32_t TDbaseTable::EmptyTable() {
  CheckWholeTableOperation();
  int32_t removed = 0;
  BatchStart();
  try {
    // The index files are rebuilt inside the swap: the dataset's views of
    // them are closed meanwhile and opened again on the new files.
    RunWithIndexFilesClosed(std::string(), false, [&](const std::vector<std::string>&) { removed = FDbfFile->Zap(); });
  } catch (...) {
    BatchFinish();
    AfterWholeTableOperation();
    throw;
  }
  BatchFinish();
  AfterWholeTableOperation();
  return removed;
}

int32_t TDbaseTable::PackTable() {
  CheckWholeTableOperation();
  FDbfFile->SetOnProgress(OnProgress());
  int32_t removed = 0;
  BatchStart();
  try {
    RunWithIndexFilesClosed(std::string(), false,
                            [&](const std::vector<std::string>&) { removed = FDbfFile->PackTable(); });
  } catch (...) {
    BatchFinish();
    FDbfFile->SetOnProgress(nullptr);
    AfterWholeTableOperation();
    throw;
  }
  BatchFinish();
  FDbfFile->SetOnProgress(nullptr);
  AfterWholeTableOperation();
  return removed;
}

void TDbaseTable::CheckDbfFieldDefs(TDbaseFieldDefs* ADbfFieldDefs) const {
  if (!ADbfFieldDefs || FTableLevel >= 7) return;
  for (int i = 0; i < ADbfFieldDefs->Count(); ++i) {
    const TDbaseFieldDef* def = ADbfFieldDefs->Items(i);
    const char c = def->NativeFieldType();
    if (std::string("CDFLMN").find(c) == std::string::npos || c == 0)
      throw EDbaseError(Format(STRING_INVALID_FIELD_TYPE, {DescribeTypeChar(c), def->FieldName()}));
  }
}

void TDbaseTable::RestructureTable(TDbaseFieldDefs* ADbfFieldDefs, bool Pack) {
  if (Active()) throw EDatabaseError("Cannot perform this operation on an open dataset");
  CheckDbfFieldDefs(ADbfFieldDefs);
  InitTableFile(pfExclusiveOpen);
  std::unique_ptr<TDbaseFile> file = std::move(FDbfFile);
  file->Open();
  file->UpdateLock();
  file->SetOnProgress(OnProgress());
  file->BatchStart();
  try {
    if (ADbfFieldDefs)
      file->RestructureTable(*ADbfFieldDefs, Pack);
    else if (Pack)
      file->PackTable();
  } catch (...) {
    file->BatchFinish();
    file->Close();
    throw;
  }
  file->BatchFinish();
  file->Close();
}

}  // namespace quire

namespace quire {

void TDbaseTable::BatchStart() {
  DisableControls();
  if (FDbfFile && FDbfFile->Active()) FDbfFile->BatchStart();
  FInCopyFrom = true;
}

void TDbaseTable::BatchUpdate() {
  if (FDbfFile && FDbfFile->Active()) FDbfFile->BatchUpdate();
}

void TDbaseTable::BatchFinish() {
  FInCopyFrom = false;
  if (FDbfFile && FDbfFile->Active()) FDbfFile->BatchFinish();
  EnableControls();
}

}  // namespace quire
