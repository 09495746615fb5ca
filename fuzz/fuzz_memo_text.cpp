// libFuzzer entry point: a memo's text from arbitrary bytes, compiled over a
// dataset of one record and evaluated.
//
// Compiling must end in a compiled text or in ERptRenderError, never in a
// crash, a hang or a read beyond the text; a compiled text is evaluated
// twice, over a record of values and over one whose values are all null.
// Display formats ("#n", "#d", "#b" parts) come with the text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/exceptions.h"
#include "report/render/rpt_memo_text.h"

namespace {

using namespace quire;

class TOneRecord : public TRptDataSet {
public:
  bool Nulls = false;
  TOneRecord() { SetUserName("d"); }
  void First() override {}
  void Next() override {}
  void Prior() override {}
  bool Eof() const override { return false; }
  bool Bof() const override { return true; }
  int RecordCount() const override { return 1; }
  std::vector<std::string> FieldNames() const override { return {"S", "N", "D", "B"}; }
  TRptFieldType FieldType(const std::string& F) const override {
    if (F == "S") return fftString;
    if (F == "N") return fftNumeric;
    if (F == "D") return fftDateTime;
    if (F == "B") return fftBoolean;
    FieldNotFound(F);
  }
  TVariant Value(const std::string& F) const override {
    if (Nulls) return TVariant::Null();
    switch (FieldType(F)) {
      case fftString: return TVariant(std::string("J\xFCrgen "));
      case fftNumeric: return TVariant(-1234.5678);
      case fftDateTime: return TVariant::FromDateTime(45240.339);
      default: return TVariant(true);
    }
  }
  std::string DisplayText(const std::string& F) const override {
    TVariant v = Value(F);
    return v.IsNull() ? std::string() : v.AsString();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  // The text in its own allocation of exactly its length.
  const std::string text(reinterpret_cast<const char*>(Data), Size);
  TOneRecord data;
  TRptMemoText memo;
  try {
    memo.Compile(text, "Memo1", [&](const std::string& Name) { return Name == "d" ? &data : nullptr; }, &data);
  } catch (const ERptRenderError&) {
    return 0;
  }
  TRptEvalContext ctx;
  ctx.Page = 2;
  ctx.TotalPages = 7;
  for (bool nulls : {false, true}) {
    data.Nulls = nulls;
    try {
      memo.Evaluate(ctx);
    } catch (const Exception&) {
      // Evaluation errors of the expression engine (division by zero, ...)
      // are the engine's to raise.
    }
  }
  return 0;
}
