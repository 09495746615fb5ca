// libFuzzer entry point: arbitrary bytes loaded as a report template through
// the report component (XML reader, serializer, report objects), then saved
// and loaded again.  Loading collects errors; it must never crash or hang.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/exceptions.h"
#include "platform/streams.h"
#include "report/rpt_report.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  using namespace quire;
  static const bool quiet = [] {
    SetRptErrorDisplay([](const std::string&, const std::string&) {});
    SetRptPasswordDialog([](std::string&) { return false; });
    return true;
  }();
  (void)quiet;
  TMemoryStream in;
  if (Size) in.WriteBuffer(Data, static_cast<int64_t>(Size));
  in.SetPosition(0);
  try {
    TRptReport report;
    report.LoadFromStream(in);
    TMemoryStream out;
    report.SaveToStream(out);
    out.SetPosition(0);
    TRptReport again;
    again.LoadFromStream(out);
  } catch (const Exception&) {
  }
  return 0;
}
