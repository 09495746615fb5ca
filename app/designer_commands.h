// What the designer does to a report's tree: new pages, bands and views,
// and deleting objects.  No widgets here; the designer window calls these
// and redraws.
//
// New objects belong to the report (it owns every object of its tree) and
// get the first numbered name the report does not use ("Memo1",
// "Memo2", ...).  They take the
// designer component's defaults: a new page has the default paper size,
// orientation and margins; a new memo the default font (or, with
// MemoParentFont, its page's font).  Bands are stacked in print order after
// a new one is added, as wide as the printable area; a page takes one
// report title, page header, page footer and report summary (Exception
// "The page already has a <kind>").  A new view goes to the first free spot
// of its band (the band grows when there is none), so it never hides
// under another.
//
// Deleting an object deletes everything under it.  The report itself and
// the data page cannot be deleted (Exception "<name> cannot be deleted").
// Callers must drop their pointers into the deleted subtree first.
#pragma once

#include <cstdint>
#include <string>

#include "app/designer/layout_ops.h"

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

TRptReportPage* AddReportPage(TRptReport& Report, const TRptDesigner& Settings);

// Bands go onto Target's page, views into Target's band (Target may be the
// band or a view in it).  Exception "Select a page" or "Select a band"
// when Target is not inside one.
TRptComponent* AddReportObject(TRptReport& Report, TRptComponent* Target, TDesignerNewObject Kind,
                               TRptDesigner& Settings);

// A memo in Band at Left, Top (kept inside the band) showing Text.
TRptComponent* AddMemo(TRptReport& Report, TRptComponent* Band, double Left, double Top, const std::string& Text,
                       TRptDesigner& Settings);

// Deletes Obj with everything under it.
void DeleteReportObject(TRptReport& Report, TRptComponent* Obj);

}  // namespace quire
