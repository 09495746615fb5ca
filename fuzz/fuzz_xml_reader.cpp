// libFuzzer entry point: a report template document from arbitrary bytes.
// Loading must end in a tree or in TRptInvalidXMLException, never in a
// crash or a hang; a loaded tree must save and load again.
#include <cstddef>
#include <cstdint>

#include "platform/exceptions.h"
#include "platform/streams.h"
#include "report/xml_document.h"
#include "report/xml_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  using namespace quire;
  for (bool partial : {false, true}) {
    auto in = std::make_unique<TMemoryStream>();
    in->WriteBuffer(Data, static_cast<int64_t>(Size));
    in->SetPosition(0);
    TRptXMLDocument doc;
    try {
      doc.LoadFromStream(std::move(in), partial);
    } catch (const TRptInvalidXMLException&) {
      continue;
    }
    TMemoryStream out;
    doc.SaveToStream(out);
    TRptXMLItem* root = doc.Root();
    for (int i = 0; i < root->Count(); ++i) doc.LoadItem(*root->Items(i));
    out.SetPosition(0);
    TRptXMLDocument again;
    again.LoadFromStream(out);
  }
  return 0;
}
