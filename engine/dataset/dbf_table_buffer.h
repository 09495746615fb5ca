// The table dataset's record buffer header, for the units of TDbaseTable
// (engine/dbf_table.cpp, engine/dbf_table_edit.cpp); the layout is
// documented in engine/dbf_table.h.  Host byte order: these bytes live in
// memory only.
#pragma once

#include <cstdint>
#include <cstring>

namespace quire::dbf_buffer {

constexpr int kRecNoOffset = 0;  // int32 physical record number = bookmark
constexpr int kFlagOffset = 4;   // TBookmarkFlag
constexpr int kSeqOffset = 5;    // int64 sequential record number
constexpr int kHeaderSize = 13;  // the record image starts here
constexpr int kSpareTail = 25;

inline int32_t BufRecNo(const uint8_t* b) {
  int32_t v;
  std::memcpy(&v, b + kRecNoOffset, 4);
  return v;
}
inline void SetBufRecNo(uint8_t* b, int32_t v) { std::memcpy(b + kRecNoOffset, &v, 4); }
inline int64_t BufSeqNo(const uint8_t* b) {
  int64_t v;
  std::memcpy(&v, b + kSeqOffset, 8);
  return v;
}
inline void SetBufSeqNo(uint8_t* b, int64_t v) { std::memcpy(b + kSeqOffset, &v, 8); }

inline const char* const kOpenDataset = "Cannot perform this operation on an open dataset";

}  // namespace quire::dbf_buffer
