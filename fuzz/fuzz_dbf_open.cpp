// Fuzz target: open any bytes as a table (from memory) and decode every field
// of every record.  Opening must either succeed or raise one of the engine's
// errors; decoding must stay inside the record; the readers chosen per field
// give what the general path gives; and the table dataset over the same
// bytes reads every field of every record it shows.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "engine/dataset/dbf_table.h"
#include "engine/table/dbf_file.h"
#include "platform/streams.h"

namespace {

// Every reader a dataset would prepare for the field, and a few value
// types beside its own, against GetFieldDataFromDef.
void CheckReaders(const quire::TDbaseFile& table, const quire::TDbaseFieldDef* def, const uint8_t* rec) {
  using namespace quire;
  for (TFieldType type : {def->FieldType(), ftString, ftFloat, ftSmallint, ftInteger, ftLargeint, ftDate, ftBoolean}) {
    const TDbaseFieldReader reader = table.Codec().ReaderFor(def, type);
    // The largest value buffer: a string of the field's size.
    const size_t room = static_cast<size_t>(def->Size()) + 16;
    std::vector<uint8_t> general(room, 0xAA), fast(room, 0xAA);
    const bool expected = table.GetFieldDataFromDef(def, type, rec, general.data(), false);
    if (reader.Read(rec, fast.data()) != expected || fast != general) std::abort();
    if (reader.Read(rec, nullptr) != table.GetFieldDataFromDef(def, type, rec, nullptr, false)) std::abort();
    if (reader.CanViewText()) {
      std::string_view text;
      if (reader.ViewText(rec, text) != expected) std::abort();
      if (expected && text != reinterpret_cast<const char*>(general.data())) std::abort();
    }
  }
}

void ReadThroughDataset(quire::TMemoryStream& stream) {
  using namespace quire;
  stream.SetPosition(0);
  try {
    TDbaseTable dataset;
    dataset.SetStorage(stoMemory);
    dataset.SetUserStream(&stream);
    dataset.SetReadOnly(true);
    dataset.Open();
    int n = 0;
    size_t sum = 0;
    for (dataset.First(); !dataset.Eof() && n < 2000; dataset.Next(), ++n)
      for (int i = 0; i < dataset.FieldCount(); ++i) {
        TField& f = dataset.Fields()[i];
        if (f.IsBlob()) continue;
        sum += f.IsNull() ? 0 : 1;
        if (f.DataType() == ftString) sum += f.AsStringView().size();
      }
    static volatile size_t sink;
    sink = sum;
    dataset.Close();
  } catch (const Exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quire;
  TMemoryStream stream;
  if (size) stream.Write(data, static_cast<int64_t>(size));
  stream.SetPosition(0);
  try {
    TDbaseFile table;
    table.SetStream(&stream);
    table.SetMode(pfMemoryOpen);
    table.Open();
    if (table.ForceClose()) return 0;
    std::vector<uint8_t> rec(static_cast<size_t>(table.RecordSize()));
    const int32_t count = table.RecordCount();
    const int nf = table.FieldDefs().Count();
    TDbaseValue v;
    for (int32_t n = 1; n <= count && n <= 2000; ++n) {
      if (table.ReadRecord(n, rec.data()) < table.RecordSize()) break;
      for (int i = 0; i < nf; ++i) {
        const TDbaseFieldDef* def = table.FieldDefs().Items(i);
        table.Codec().DecodeField(def, rec.data(), v);
        CheckReaders(table, def, rec.data());
        double d;
        table.GetFieldDataFromDef(def, ftFloat, rec.data(), &d, false);
      }
    }
    table.Close();
  } catch (const Exception&) {
  }
  ReadThroughDataset(stream);
  return 0;
}
