// What the designer does to a report's tree: new pages, bands and views,
// and deleting objects.  No widgets here; the designer window calls these
// and redraws.
//
// New objects belong to the report (it owns every object of its tree) and
// get the first numbered name the report does not use ("Memo1",
// "Memo2", ...).  They take the
// designer component's defaults: a new page has the default paper size,
// orientation and margins; a new memo the default font (or, with
// MemoParentFont, its page's font).  A new band goes below the page's last
// band, as wide as the printable area; a new view goes at the band's top
// left.
//
// Deleting an object deletes everything under it.  The report itself and
// the data page cannot be deleted (Exception "<name> cannot be deleted").
// Callers must drop their pointers into the deleted subtree first.
#pragma once

#include <cstdint>

namespace quire {

class TRptComponent;
class TRptDesigner;
class TRptReport;
class TRptReportPage;

enum TDesignerNewObject : uint8_t {
  noReportTitle,
  noPageHeader,
  noMasterData,
  noPageFooter,
  noReportSummary,
  noMemo,
  noLine,
  noShape,
};

// The paper of a paper size number in millimetres (A4, letter, legal, A3,
// A5, B5); false for sizes the designer does not know.
bool PaperSizeMm(int32_t PaperSize, double& Width, double& Height);

TRptReportPage* AddReportPage(TRptReport& Report, const TRptDesigner& Settings);

// Bands go onto Target's page, views into Target's band (Target may be the
// band or a view in it).  Exception "Select a page" or "Select a band"
// when Target is not inside one.
TRptComponent* AddReportObject(TRptReport& Report, TRptComponent* Target, TDesignerNewObject Kind,
                               TRptDesigner& Settings);

// Deletes Obj with everything under it.
void DeleteReportObject(TRptReport& Report, TRptComponent* Obj);

}  // namespace quire
