// Fuzz target: open any bytes as a table (from memory) and decode every field
// of every record.  Opening must either succeed or raise one of the engine's
// errors; decoding must stay inside the record.
#include <cstdint>
#include <vector>

#include "engine/table/dbf_file.h"
#include "platform/streams.h"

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
        double d;
        table.GetFieldDataFromDef(def, ftFloat, rec.data(), &d, false);
      }
    }
    table.Close();
  } catch (const Exception&) {
  }
  return 0;
}
