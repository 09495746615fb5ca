// TIndexCursor: the dataset's cursor in the order of an index tag.
//
// It keeps no position of its own: position, range, before-first and
// after-last live in the index file (engine/index/index_file.h), and every
// movement is the index file's.  The index file must be selected on the tag
// and outlive the cursor.  Raises only what the index file raises (the
// corruption error of a damaged index).
#pragma once

#include <cstdint>
#include <string>

#include "engine/dataset/dbf_cursor.h"
#include "engine/expr/expr_types.h"
#include "engine/index/index_file.h"
#include "platform/variant.h"

namespace quire {

class TIndexCursor : public TVirtualCursor {
public:
  explicit TIndexCursor(TIndexFile* AIndexFile);

  TIndexFile* IndexFile() const { return FIndexFile; }

  int32_t GetPhysicalRecNo() override { return FIndexFile->PhysicalRecNo(); }
  int64_t GetSequentialRecNo() override { return FIndexFile->SequentialRecNo(); }
  int64_t GetSequentialRecordCount() override { return FIndexFile->SequentialRecordCount(); }
  void SetPhysicalRecNo(int32_t RecNo) override { FIndexFile->SetPhysicalRecNo(RecNo); }
  // The position after the last key (what SequentialRecNo reports there)
  // stays after the last key: placing it on the last key of the tag would
  // step outside a range.
  void SetSequentialRecNo(int64_t RecNo) override {
    if (RecNo >= INT32_MAX)
      FIndexFile->Last();
    else
      FIndexFile->SetSequentialRecNo(RecNo);
  }
  bool Next() override { return FIndexFile->Next(); }
  bool Prev() override { return FIndexFile->Prev(); }
  void First() override { FIndexFile->First(); }
  void Last() override { FIndexFile->Last(); }

  // A search value as a key of the tag in ABuffer (at least KeyLen + 1
  // bytes), converted by the tag's key type: text for "C" (blank-padded),
  // numbers for "N", "I", "+", "O" (a numeric text is read as a number),
  // dates (or YYYY-MM-DD text) for "D".  Returns the expression type the key
  // stands for (etString, etFloat, etInteger, etDateTime).  Raises EDbaseError
  // when the value has no stored form for the key type.
  TExpressionType VariantToBuffer(const TVariant& Key, uint8_t* ABuffer);
  // A caller's text key made full-length: for a "C" tag, Key blank-padded to
  // the key length in StringBuf (when shorter); otherwise Key unchanged.
  const char* CheckUserKey(const char* Key, char* StringBuf) const;

private:
  TIndexFile* FIndexFile;
};

// Parses a date written as YYYY-MM-DD (or YYYYMMDD) into a day count (day 0 =
// 1899-12-30); false when the text is no such date.
bool ParseIsoDate(const std::string& Text, double& DayCount);

}  // namespace quire
