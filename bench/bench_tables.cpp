/*
 * Writes one dBase table of kScanRecords records and ten fields into a temporary directory and
 * hands out its path. BenchDir makes the directory on its first call through a function-local
 * static DirHolder, which deletes it and its contents at exit. ScanTablePath generates the table
 * into that directory on its first call. Generate builds the header from kFields, then computes
 * each record's values from the record number alone, so every run writes the same file.
 */
#include "bench/bench_tables.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/byte_order.h"

namespace quire::bench {

namespace {

struct FieldSpec {
  const char* name;
  char type;
  int size;
  int decimals;
};

const FieldSpec kFields[] = {
    {"NAME", 'C', 20, 0}, {"CITY", 'C', 15, 0}, {"CODE", 'C', 8, 0}, {"AMOUNT", 'N', 12, 2},
    {"PRICE", 'N', 10, 3}, {"QTY", 'N', 6, 0}, {"COUNT", 'N', 9, 0}, {"BORN", 'D', 8, 0},
    {"SEEN", 'D', 8, 0},   {"OK", 'L', 1, 0},
};

struct DirHolder {
  std::string path;
  DirHolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "quire-bench-XXXXXX").string();
    // mkdtemp fills in the XXXXXX inside the string's own buffer; a failure ends the process.
    if (!mkdtemp(tmpl.data())) std::abort();
    path = tmpl;
  }
  ~DirHolder() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path, ec);
  }
};

// Fills width bytes with spaces, cuts text to width and places it left or right: "12.33" in 12
// gets 7 leading spaces.
void Put(char* dst, int width, const char* text, bool right) {
  int n = static_cast<int>(std::strlen(text));
  if (n > width) n = width;
  std::memset(dst, ' ', static_cast<size_t>(width));
  std::memcpy(dst + (right ? width - n : 0), text, static_cast<size_t>(n));
}

std::string Generate(const std::string& dir) {
  std::string path = dir + "/scan.dbf";
  const int nfields = sizeof kFields / sizeof kFields[0];
  // Starts at 1 for the deletion flag that opens each record: 1 + 97 field bytes = 98.
  int recordSize = 1;
  for (const auto& f : kFields) recordSize += f.size;
  // 32-byte file header, one 32-byte descriptor per field and a terminator byte: 32 + 320 + 1 =
  // 353.
  const int headerSize = 32 + 32 * nfields + 1;
  std::vector<uint8_t> header(static_cast<size_t>(headerSize), 0);
  header[0] = 0x03;
  header[1] = 126;
  header[2] = 12;
  header[3] = 12;
  StoreLE32(&header[4], kScanRecords);
  StoreLE16(&header[8], static_cast<uint16_t>(headerSize));
  StoreLE16(&header[10], static_cast<uint16_t>(recordSize));
  header[29] = 0x57;
  for (int i = 0; i < nfields; ++i) {
    uint8_t* d = &header[static_cast<size_t>(32 + 32 * i)];
    // Names are at most 10 characters; the bytes after the name stay zero from the vector's
    // initialisation.
    std::strncpy(reinterpret_cast<char*>(d), kFields[i].name, 10);
    d[11] = static_cast<uint8_t>(kFields[i].type);
    d[16] = static_cast<uint8_t>(kFields[i].size);
    d[17] = static_cast<uint8_t>(kFields[i].decimals);
  }
  header[static_cast<size_t>(headerSize - 1)] = 0x0D;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(header.data(), 1, header.size(), f);
  static const char* names[] = {"SMITH", "Jones", "Miller", "smith", "Brown", "Taylor", "Wilson", "Evans"};
  static const char* cities[] = {"London", "Paris", "Rome", "Berlin", "Madrid", "Oslo"};
  std::vector<char> rec(static_cast<size_t>(recordSize));
  char buf[64];
  for (int r = 0; r < kScanRecords; ++r) {
    char* p = rec.data();
    *p++ = (r % 97 == 0) ? '*' : ' ';
    std::snprintf(buf, sizeof buf, "%s %d", names[r % 8], r % 1000);
    Put(p, 20, buf, false); p += 20;
    Put(p, 15, cities[r % 6], false); p += 15;
    std::snprintf(buf, sizeof buf, "C%07d", r);
    Put(p, 8, buf, false); p += 8;
    std::snprintf(buf, sizeof buf, "%.2f", (r % 100000) * 1.37);
    Put(p, 12, buf, true); p += 12;
    std::snprintf(buf, sizeof buf, "%.3f", (r % 5000) * 0.125);
    Put(p, 10, buf, true); p += 10;
    std::snprintf(buf, sizeof buf, "%d", r % 999);
    Put(p, 6, buf, true); p += 6;
    std::snprintf(buf, sizeof buf, "%d", r);
    Put(p, 9, buf, true); p += 9;
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", 1950 + r % 60, 1 + r % 12, 1 + r % 28);
    Put(p, 8, buf, false); p += 8;
    // Every tenth SEEN is left as spaces, an empty date.
    if (r % 10 == 0) Put(p, 8, "", false);
    else {
      std::snprintf(buf, sizeof buf, "%04d%02d%02d", 2000 + r % 20, 1 + r % 12, 1 + r % 28);
      Put(p, 8, buf, false);
    }
    p += 8;
    *p++ = "TF?"[r % 3];
    std::fwrite(rec.data(), 1, rec.size(), f);
  }
  // The end-of-file byte follows the last record.
  std::fputc(0x1A, f);
  std::fclose(f);
  return path;
}

}  // namespace

const std::string& BenchDir() {
  static DirHolder holder;
  return holder.path;
}

const std::string& ScanTablePath() {
  static std::string path = Generate(BenchDir());
  return path;
}

}  // namespace quire::bench
