// Shared by the rendering tests: a report dataset over rows in memory that
// counts how often it is read, and helpers that build small reports.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "report/rpt_report.h"

namespace quire::test {

// Rows in memory; text values are in the process's ANSI code page, as a
// dataset bridge hands them out.
class TRowsDataSet : public TRptDataSet {
public:
  TRowsDataSet(std::string UserName_, std::vector<std::pair<std::string, TRptFieldType>> Fields)
      : FFields(std::move(Fields)) {
    SetUserName(UserName_);
  }
  std::vector<std::vector<TVariant>> Rows;
  // Generated rows: Row(i) gives row i (for large counts without storage).
  std::function<std::vector<TVariant>(int)> Generator;
  int GeneratedCount = 0;
  mutable int64_t Reads = 0;  // Value and DisplayText calls
  int64_t Moves = 0;          // First, Next, Prior calls
  int Initialized = 0, Finalized = 0;

  void Initialize() override { ++Initialized; }
  void Finalize() override { ++Finalized; }
  void First() override { ++Moves, FPos = 0, FRecNo = 0; }
  void Next() override {
    ++Moves;
    if (FPos < Count()) ++FPos, ++FRecNo;
  }
  void Prior() override {
    ++Moves;
    if (FPos > 0) --FPos, --FRecNo;
  }
  bool Eof() const override { return FPos >= Count(); }
  bool Bof() const override { return FPos == 0; }
  int RecordCount() const override { return Count(); }
  std::vector<std::string> FieldNames() const override {
    std::vector<std::string> n;
    for (const auto& f : FFields) n.push_back(f.first);
    return n;
  }
  TRptFieldType FieldType(const std::string& Name) const override { return FFields[Index(Name)].second; }
  TVariant Value(const std::string& Name) const override {
    ++Reads;
    if (Eof()) return TVariant::Null();
    return Row()[Index(Name)];
  }
  std::string DisplayText(const std::string& Name) const override {
    ++Reads;
    if (Eof()) return std::string();
    const TVariant v = Row()[Index(Name)];
    return v.IsNull() ? std::string() : v.AsString();
  }

private:
  int Count() const { return Generator ? GeneratedCount : static_cast<int>(Rows.size()); }
  std::vector<TVariant> Row() const { return Generator ? Generator(FPos) : Rows[static_cast<size_t>(FPos)]; }
  size_t Index(const std::string& Name) const {
    for (size_t i = 0; i < FFields.size(); ++i)
      if (FFields[i].first == Name) return i;
    FieldNotFound(Name);
  }
  std::vector<std::pair<std::string, TRptFieldType>> FFields;
  int FPos = 0;
};

template <class T>
T* AddChild(TRptReport& Report, TRptComponent* Parent, const std::string& Name) {
  auto obj = std::make_unique<T>(Parent);
  T* p = obj.get();
  Report.InsertComponent(std::move(obj));
  p->SetParent(Parent);
  p->SetName(Name);
  return p;
}

// A report page (A4 unless given) with 10 mm margins.
inline TRptReportPage* AddPage(TRptReport& Report, const std::string& Name, double WidthMM = 210,
                               double HeightMM = 297) {
  auto* page = AddChild<TRptReportPage>(Report, &Report, Name);
  page->SetPaperWidth(WidthMM);
  page->SetPaperHeight(HeightMM);
  return page;
}

template <class Band>
Band* AddBand(TRptReport& Report, TRptReportPage* Page, const std::string& Name, double Top, double Height) {
  auto* b = AddChild<Band>(Report, Page, Name);
  b->SetTop(Top);
  b->SetWidth(700);
  b->SetHeight(Height);
  return b;
}

inline TRptMemoView* AddMemo(TRptReport& Report, TRptComponent* Band, const std::string& Name,
                             const std::string& Text, double Left = 0, double Width = 200) {
  auto* m = AddChild<TRptMemoView>(Report, Band, Name);
  m->SetLeft(Left);
  m->SetWidth(Width);
  m->SetHeight(Band->Height());
  m->SetText(Text);
  return m;
}

}  // namespace quire::test
