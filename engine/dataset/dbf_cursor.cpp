#include "engine/dataset/dbf_cursor.h"

#include "engine/table/dbf_file.h"

namespace quire {

TDbaseCursor::TDbaseCursor(TDbaseFile* dbfFile) : TVirtualCursor(dbfFile) {}

int64_t TDbaseCursor::GetSequentialRecordCount() { return FFile ? FFile->RecordCount() : 0; }

bool TDbaseCursor::Prev() {
  FFoundRecNo = -1;
  // From a position beyond the table, step back from just after its last
  // record (as Next snaps there), so that the last record is reached.
  if (FFile && FPhysicalRecNo > 1 && !FFile->IsRecordPresent(FPhysicalRecNo - 1))
    FPhysicalRecNo = FFile->CachedRecordCount() + 1;
  if (FPhysicalRecNo < 1)
    FPhysicalRecNo = 0;
  else
    --FPhysicalRecNo;
  return FPhysicalRecNo > 0;
}

void TDbaseCursor::Last() {
  int32_t count = FFile ? FFile->RecordCount() : 0;
  SetPhysicalRecNo(count == 0 ? 0 : count + 1);
}

}  // namespace quire
