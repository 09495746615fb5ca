/*
 * Builds the sample report in code: a report title with a centred bold caption, a page header with
 * one bold, bottom-framed caption per entry of kSampleFields, and a master data band bound to the
 * bridge with one memo per field. AddChild and AddMemo create each view through the report and
 * place it under its band. SetupSampleBridge names the bridge; BuildSampleReport registers it with
 * the report and binds it to the band and to every value memo.
 */
#include "report/rpt_sample.h"

namespace quire {

namespace {

template <class T>
T* AddChild(TRptReport& Report, TRptComponent* Parent, const std::string& Name) {
  auto obj = std::make_unique<T>(Parent);
  T* p = obj.get();
  Report.InsertComponent(std::move(obj));
  // Insertion through the report may leave the report as parent, so Parent is set afterwards to
  // put the view under the intended band.
  p->SetParent(Parent);
  p->SetName(Name);
  return p;
}

TRptMemoView* AddMemo(TRptReport& Report, TRptComponent* Band, const std::string& Name, double Left, double Width,
                      const std::string& Text) {
  auto* m = AddChild<TRptMemoView>(Report, Band, Name);
  m->SetLeft(Left);
  m->SetTop(0);
  m->SetWidth(Width);
  m->SetHeight(18.9);
  m->SetText(Text);
  return m;
}

}  // namespace

void SetupSampleBridge(TRptDBDataset& Bridge) {
  Bridge.SetName("rptDBDataset1");
  Bridge.SetUserName("rptDBDataset1");
  Bridge.SetCloseDataSource(false);
  Bridge.SetBCDToCurrency(false);
  Bridge.SetDataSetOptions(0);
}

void BuildSampleReport(TRptReport& Report, TRptDBDataset& Bridge) {
  ApplyMainFormReportSettings(Report);
  Report.AddDataSet(&Bridge);
  Report.ReportOptions()->SetName("Sample report over test.dbf");
  Report.ReportOptions()->SetAuthor("Quire");

  TRptReportPage* page = Report.Pages(0);
  // The printable width is scaled by 96/25.4, and every band and the caption span it. For example,
  // 210 with margins of 10 each gives 190 × 96 / 25.4 ≈ 718.1.
  const double width = (page->PaperWidth() - page->LeftMargin() - page->RightMargin()) * 96 / 25.4;

  auto* title = AddChild<TRptReportTitle>(Report, page, "ReportTitle1");
  title->SetTop(18.89765);
  title->SetWidth(width);
  title->SetHeight(26.45671);
  TRptMemoView* caption = AddMemo(Report, title, "Memo1", 0, width, "Sample report over test.dbf");
  caption->SetHeight(22.67718);
  caption->Font()->SetHeight(-16);
  caption->Font()->SetStyle(1u << fsBold);
  caption->SetHAlign(haCenter);

  auto* header = AddChild<TRptPageHeader>(Report, page, "PageHeader1");
  header->SetTop(68.03154);
  header->SetWidth(width);
  header->SetHeight(22.67718);

  auto* data = AddChild<TRptMasterData>(Report, page, "MasterData1");
  data->SetTop(113.3859);
  data->SetWidth(width);
  data->SetHeight(18.89765);
  data->SetDataSet(&Bridge);

  const int n = static_cast<int>(std::size(kSampleFields));
  const double column = width / n;
  for (int i = 0; i < n; ++i) {
    const std::string field = kSampleFields[i];
    // With six fields the headers are Memo2 to Memo7 and the values Memo8 to Memo13, after the
    // caption Memo1. Each column is width / 6 wide and starts at i times that.
    TRptMemoView* head = AddMemo(Report, header, "Memo" + std::to_string(2 + i), i * column, column, field);
    head->Font()->SetStyle(1u << fsBold);
    head->Frame()->SetTyp(1u << ftBottom);
    TRptMemoView* value = AddMemo(Report, data, "Memo" + std::to_string(2 + n + i), i * column, column,
                                  FieldReferenceText(Bridge.UserName(), field));
    value->SetDataSet(&Bridge);
    value->SetDataField(field);
    if (field == "AMOUNT" || field == "QTY") value->SetHAlign(haRight);
  }
}

}  // namespace quire
