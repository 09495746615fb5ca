// TDbaseTable::BatchMove: another dataset's records copied into a new table
// or appended to an existing one.
//
// From a table dataset the record images travel through TRecordCopier
// (engine/table/dbf_copy.h): values by value, text converted exactly
// between the code pages, memo values into the destination's memo file.
// From any other dataset the values go field by field through this
// dataset's own fields.  The source is walked as it shows itself (filter,
// range, order, deleted records when it shows them), never past the number
// of records it had when the move started.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <utility>

#include "engine/dataset/dbf_table.h"
#include "engine/lang/language_drivers.h"
#include "engine/table/dbf_copy.h"
#include "engine/table/dbf_file.h"
#include "platform/fields.h"
#include "platform/format.h"

namespace quire {

namespace {

namespace fs = std::filesystem;

constexpr char STRING_BATCH_INTO_ITSELF[] = "Table \"%s\" cannot be copied or appended into itself.";

std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return {};
  const size_t b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// A mapping line: "SOURCE=DEST" (the first "=" at position 2 or later) or
// "NAME" for both.
std::pair<std::string, std::string> SplitMapping(const std::string& Line) {
  const size_t eq = Line.find('=', 1);
  if (eq == std::string::npos) return {Trim(Line), Trim(Line)};
  return {Trim(Line.substr(0, eq)), Trim(Line.substr(eq + 1))};
}

int FindDef(const TDbaseFieldDefs& Defs, const std::string& Name) {
  for (int i = 0; i < Defs.Count(); ++i)
    if (Upper(Defs.Items(i)->FieldName()) == Upper(Name)) return i;
  return -1;
}

bool SameFile(const std::string& A, const std::string& B) {
  std::error_code ec;
  return fs::exists(A, ec) && fs::exists(B, ec) && fs::equivalent(A, B, ec);
}

}  // namespace

void TDbaseTable::BatchMove(TDataSet& DataSet, const std::string& FileName, bool DateTimeAsString, int Level,
                            TDbaseBatchMode Mode, TDbaseBatchOptions Options,
                            const std::vector<std::string>* FieldMappings) {
  if (Mode != bmCopy && Mode != bmAppend) throw EDatabaseError("Capability not supported");
  if (Active()) Close();
  const fs::path target(FileName);
  SetFilePath(target.has_parent_path() ? target.parent_path().string() : std::string("."));
  SetTableName(target.filename().string());
  FCopyDateTimeAsString = DateTimeAsString;
  if (IsValidTableLevel(Level)) SetTableLevel(Level);
  if (!DataSet.Active()) DataSet.Open();

  TDbaseTable* sourceTable = dynamic_cast<TDbaseTable*>(&DataSet);
  TDbaseFile* sourceFile = sourceTable ? sourceTable->DbfFile() : nullptr;
  const std::string destPath = (fs::path(AbsolutePath()) / TableName()).string();
  if (sourceFile && SameFile(sourceFile->FileName(), destPath))
    throw EDbaseError(Format(STRING_BATCH_INTO_ITSELF, {destPath}));

  // Field pairs (source, destination), as descriptor indexes for a table
  // source and as field numbers - 1 otherwise.
  std::vector<std::pair<int, int>> pairs;
  if (Mode == bmCopy) {
    TDbaseFieldDefs defs;
    defs.SetDbfVersion(TableLevelToVersion(FTableLevel));
    auto addFromSource = [&](int sourceIndex, const std::string& name) {
      TDbaseFieldDef* def = defs.AddFieldDef();
      if (sourceFile) {
        def->Assign(*sourceFile->FieldDefs().Items(sourceIndex));
        def->SetFieldName(name);
      } else {
        const TFieldDef& fd = DataSet.FieldDefs()[sourceIndex];
        def->SetFieldName(name);
        def->SetFieldType(fd.DataType());
        if (fd.Size() >= 1) {
          def->SetSize(fd.Size());
          def->SetPrecision(fd.Precision());
        }
      }
      pairs.emplace_back(sourceIndex, defs.Count() - 1);
    };
    const int sourceCount = sourceFile ? sourceFile->FieldDefs().Count() : DataSet.FieldDefs().Count();
    if (FieldMappings && !FieldMappings->empty()) {
      for (const std::string& line : *FieldMappings) {
        const auto [from, to] = SplitMapping(line);
        int index = -1;
        if (sourceFile)
          index = FindDef(sourceFile->FieldDefs(), from);
        else
          for (int i = 0; i < sourceCount; ++i)
            if (Upper(DataSet.FieldDefs()[i].Name()) == Upper(from)) index = i;
        // A line naming no source field adds nothing (and shifts nothing).
        if (index >= 0) addFromSource(index, to.empty() ? from : to);
      }
    } else {
      for (int i = 0; i < sourceCount; ++i) {
        if (sourceFile && sourceFile->FieldDefs().Items(i) == sourceFile->NullField()) continue;
        addFromSource(i, sourceFile ? sourceFile->FieldDefs().Items(i)->FieldName() : DataSet.FieldDefs()[i].Name());
      }
    }
    // A copy keeps the source's code page unless LanguageID was given.
    if (!FLanguageIDSet && sourceFile && sourceFile->UseCodePage() != 0) {
      const TXBaseVersion version = TableLevelToVersion(FTableLevel);
      FLanguageID = version == sourceFile->DbfVersion()
                        ? static_cast<uint8_t>(sourceFile->FileLangId())
                        : LanguageIdForCodePage(sourceFile->UseCodePage(),
                                                LanguageLocale(static_cast<uint8_t>(sourceFile->FileLangId())),
                                                version == xFoxPro);
    }
    CreateTableEx(&defs);
  }

  auto dest = std::make_unique<TDbaseFile>();
  dest->SetFileName(destPath);
  dest->SetMode(FExclusive || Mode == bmCopy ? pfExclusiveOpen : pfReadWriteOpen);
  dest->Open();
  dest->UpdateLock();
  if (Mode == bmAppend) {
    const TDbaseFieldDefs& destDefs = dest->FieldDefs();
    if (FieldMappings) {
      for (const std::string& line : *FieldMappings) {
        const auto [from, to] = SplitMapping(line);
        const int d = FindDef(destDefs, to);
        int s = -1;
        if (sourceFile)
          s = FindDef(sourceFile->FieldDefs(), from);
        else
          for (int i = 0; i < DataSet.FieldDefs().Count(); ++i)
            if (Upper(DataSet.FieldDefs()[i].Name()) == Upper(from)) s = i;
        if (d >= 0 && s >= 0) pairs.emplace_back(s, d);
      }
    } else {
      const int n = std::min(destDefs.Count(), sourceFile ? sourceFile->FieldDefs().Count()
                                                          : DataSet.FieldDefs().Count());
      for (int i = 0; i < n; ++i) pairs.emplace_back(i, i);
    }
  }

  // Shared, autoincrement values come from the table's own counter; alone,
  // copied values are kept and the counter raised past them.
  const bool keepAutoInc = !dest->IsSharedAccess();
  if (keepAutoInc) dest->BatchStart();
  if (sourceTable) sourceTable->BatchStart();
  const bool progress = FOnProgress && sourceTable;
  const int max = sourceFile ? sourceFile->RecordCount() : 0;
  if (progress) {
    dest->SetOnProgress(FOnProgress);
    dest->DoProgress(0, max, STRING_PROGRESS_APPENDINGRECORDS);
  }
  try {
    std::unique_ptr<TRecordCopier> copier;
    if (sourceFile) copier = std::make_unique<TRecordCopier>(*sourceFile, *dest, pairs);
    std::vector<uint8_t> image(static_cast<size_t>(dest->RecordSize()));
    std::unique_ptr<TDbaseTable> generic;  // field-by-field path
    if (!sourceFile) {
      dest->Close();
      dest.reset();
      generic = std::make_unique<TDbaseTable>();
      generic->SetFilePath(AbsolutePath());
      generic->SetTableName(TableName());
      generic->SetExclusive(FExclusive);
      generic->Open();
    }
    // Never past the records the source had when the move started.
    const int limit = sourceFile ? sourceFile->RecordCount() : DataSet.RecordCount();
    int done = 0;
    for (DataSet.First(); !DataSet.Eof() && done < limit; DataSet.Next(), ++done) {
      if (sourceFile) {
        const uint8_t* src = sourceTable->GetCurrentBuffer();
        if (!src) break;
        dest->InitRecord(image.data());
        copier->Copy(src, sourceTable->PhysicalRecNo(), image.data());
        dest->Insert(image.data());
        if (progress && (done & 1023) == 0) dest->DoProgress(sourceTable->PhysicalRecNo(), max, STRING_PROGRESS_APPENDINGRECORDS);
      } else {
        generic->Append();
        for (const auto& [s, d] : pairs) {
          TField* from = DataSet.FindField(DataSet.FieldDefs()[s].Name());
          TField* to = d < generic->Fields().Count() ? &generic->Fields()[d] : nullptr;
          if (!from || !to || from->IsNull()) continue;
          to->SetValue(from->Value());
        }
        generic->Post();
      }
    }
    if (copier && keepAutoInc) copier->Finish();
    if (progress) dest->DoProgress(max, max, STRING_PROGRESS_APPENDINGRECORDS);
  } catch (...) {
    if (sourceTable) sourceTable->BatchFinish();
    if (dest) {
      dest->SetOnProgress(nullptr);
      try {
        dest->Close();
      } catch (...) {
      }
    }
    throw;
  }
  if (sourceTable) sourceTable->BatchFinish();
  if (dest) {
    dest->SetOnProgress(nullptr);
    dest->BatchUpdate();
    dest->BatchFinish();
    dest->Close();
  }
}

}  // namespace quire
