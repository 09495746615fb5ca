// The report object model: registration, defaults and what a view stores,
// field references in memo texts, and password scrambling.
#include <gtest/gtest.h>

#include "platform/class_registry.h"
#include "report/rpt_password.h"
#include "report/rpt_report.h"
#include "report/xml_serializer.h"

namespace quire {
namespace {

TEST(RptModel, EveryClassACreatedTemplateNeedsIsRegistered) {
  RegisterRptClasses();
  for (const char* name : {"TRptReport", "TRptDataPage", "TRptReportPage", "TRptReportTitle", "TRptPageHeader",
                           "TRptMasterData", "TRptPageFooter", "TRptReportSummary", "TRptMemoView", "TRptLineView",
                           "TRptShapeView", "TRptPictureView", "TRptDBDataset"}) {
    const TClassInfo* c = GetClass(name);
    ASSERT_NE(c, nullptr) << name;
    EXPECT_TRUE(c->InheritsFrom(TRptComponent::StaticClassInfo())) << name;
    EXPECT_TRUE(static_cast<bool>(c->Factory)) << name;
  }
  // Abstract bases cannot be created by name.
  for (const char* name : {"TRptView", "TRptBand", "TRptDataSet"}) {
    const TClassInfo* c = GetClass(name);
    EXPECT_TRUE(c == nullptr || !c->Factory) << name;
  }
}

// A fresh object of each class writes only what differs from its declared
// defaults: floats, string lists and the few values without a default.
TEST(RptModel, FreshObjectsWriteOnlyTheirNonDefaultValues) {
  TRptReport report;
  TRptXMLSerializer s;
  s.SetOwner(&report);
  struct Case {
    std::unique_ptr<TPersistent> obj;
    std::string expected;
  };
  Case cases[] = {
      {std::make_unique<TRptMemoView>(), " Frame.Width=\"1\" Left=\"0\" Top=\"0\" Width=\"0\" Height=\"0\" Font.Name=\"Arial\" Text=\"\""},
      {std::make_unique<TRptLineView>(), " Frame.Width=\"1\" Left=\"0\" Top=\"0\" Width=\"0\" Height=\"0\""},
      {std::make_unique<TRptShapeView>(), " Frame.Width=\"1\" Left=\"0\" Top=\"0\" Width=\"0\" Height=\"0\""},
      {std::make_unique<TRptMasterData>(), " Left=\"0\" Top=\"0\" Width=\"0\" Height=\"0\""},
      {std::make_unique<TRptDataPage>(), " Left=\"0\" Top=\"0\" Width=\"1000\" Height=\"1000\""},
      {std::make_unique<TRptReportPage>(),
       " Font.Name=\"Arial\" Frame.Width=\"1\" HGuides.Text=\"\" VGuides.Text=\"\" PaperWidth=\"210\" "
       "PaperHeight=\"297\" PaperSize=\"9\" LeftMargin=\"10\" RightMargin=\"10\" TopMargin=\"10\" "
       "BottomMargin=\"10\" ColumnWidth=\"0\""},
  };
  for (Case& c : cases) EXPECT_EQ(s.ObjToXML(c.obj.get()), c.expected) << c.obj->ClassName();
}

TEST(RptModel, PictureTravelsAsBinaryPropertyData) {
  TComponent form;
  auto* report = static_cast<TRptReport*>(form.InsertComponent(std::make_unique<TRptReport>(&form)));
  auto pic = std::make_unique<TRptPictureView>(report);
  TRptPictureView* p = pic.get();
  report->InsertComponent(std::move(pic));
  p->SetName("Picture1");
  p->SetPicture({0x89, 'P', 'N', 'G', 0, 0xFF});
  report->OnShowError = [](const std::string& t, const std::string&) { ADD_FAILURE() << t; };
  TMemoryStream s;
  report->SaveToStream(s);
  const std::string text(reinterpret_cast<const char*>(s.Memory()), s.Size());
  EXPECT_NE(text.find("PropData=\""), std::string::npos);
  p->SetPicture({});
  s.SetPosition(0);
  report->LoadFromStream(s);
  auto* back = dynamic_cast<TRptPictureView*>(report->FindObject("Picture1"));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->Picture(), (std::vector<uint8_t>{0x89, 'P', 'N', 'G', 0, 0xFF}));
}

TEST(RptModel, FieldReferencesOfMemoTexts) {
  using R = std::vector<TRptFieldReference>;
  const std::pair<std::string, R> cases[] = {
      {"[rptDBDataset1.\"NAME\"]", R{{"rptDBDataset1", "NAME"}}},
      {"Name: [ ds . \"A B\" ] and [ds.\"C\"]", R{{"ds", "A B"}, {"ds", "C"}}},
      {"[Date] [Page#] [ds.NAME] [ds.\"\"] [.\"X\"] [ds.\"open", R{}},
      {"[[ds.\"X\"]]", R{{"ds", "X"}}},
  };
  for (const auto& [text, refs] : cases) EXPECT_EQ(FindFieldReferences(text), refs) << text;
  EXPECT_EQ(FieldReferenceText("ds", "NAME"), "[ds.\"NAME\"]");
}

TEST(RptPassword, ScramblingLowersEachCodeUnitByTenAndBack) {
  const std::pair<std::string, std::string> cases[] = {
      {"secret", "i[Yh[j"},
      {"", ""},
      {"\x05", "\xEF\xBF\xBB"},                   // U+0005 -> U+FFFB
      {"\xC3\xA9", "\xC3\x9F"},                   // U+00E9 -> U+00DF
      {"\xEE\x80\x80", "\xED\xBF\xB6"},           // U+E000 -> lone U+DFF6 (three-byte form)
      {"\xF0\x9F\x98\x80", "\xF0\x9C\xB7\xB6"},            // U+1F600: the pair stays a pair
      {"\xF0\x90\x80\x80", "\xED\x9F\xB6\xED\xAF\xB6"},  // U+10000: D7F6 and a lone DBF6
  };
  for (const auto& [clear, scrambled] : cases) {
    EXPECT_EQ(ScramblePassword(clear), scrambled) << clear;
    EXPECT_EQ(UnscramblePassword(DecodeScrambledValue(EncodeLoneSurrogates(scrambled))), clear) << clear;
  }
  EXPECT_EQ(EncodeLoneSurrogates("a\xED\xBF\xB6z"), "a&#57334;z");
  // References in the other spellings, and text that only looks like one.
  EXPECT_EQ(DecodeScrambledValue("&#xDFF6;&#$dff6;&#0xDFF6;"), std::u16string(3, u'\xDFF6'));
  EXPECT_EQ(DecodeScrambledValue("&#38;#57334;"), u"&#57334;");
  EXPECT_EQ(DecodeScrambledValue("&#57334"), u"&#57334");
  // Lone surrogates left after unscrambling become U+FFFD.
  EXPECT_EQ(UnscramblePassword(u"\xD7F6"), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace quire
