/*
 * Holds the property editor's knowledge that property types do not carry, keyed only on the row's
 * Path string. PropertyGroup sorts rows into display groups and PropertyGroupOrder ranks those
 * groups; PropertyLimits gives number ranges; CheckPropertyText uses those limits and BoundDataSet
 * to reject a text with an Exception before it is set. Every decision is an exact string match, so
 * a path not listed falls into the default group and gets no limits.
 */
#include "app/designer/property_rules.h"

#include <cfloat>
#include <cstdlib>

#include "platform/exceptions.h"
#include "platform/format.h"
#include "report/rpt_dataset.h"
#include "report/rpt_objects.h"
#include "report/xml_component.h"

namespace quire {

namespace {

// Exact, case-sensitive comparison against each listed name.
bool In(const std::string& Path, std::initializer_list<const char*> Names) {
  for (const char* n : Names)
    if (Path == n) return true;
  return false;
}

// Text before the first dot: "Font.Height" gives "Font", "Left" gives an empty string.
std::string Prefix(const std::string& Path) {
  const size_t dot = Path.find('.');
  return dot == std::string::npos ? std::string() : Path.substr(0, dot);
}

}  // namespace

std::string PropertyGroup(const TPropertyRow& Row) {
  const std::string& p = Row.Path;
  const std::string prefix = Prefix(p);
  // Some plain paths join the Font and Frame groups; these tests come first, else "Color" would
  // fall to Behaviour.
  if (prefix == "Font" || In(p, {"HAlign", "VAlign", "WordWrap", "AutoWidth"})) return "Font";
  if (prefix == "Frame" || In(p, {"Color", "Shape", "Curve", "Diagonal"})) return "Frame";
  // Any other dotted path is grouped by its prefix and never reaches the name lists below.
  if (!prefix.empty()) return prefix;
  if (In(p, {"Left", "Top", "Width", "Height", "Align", "PaperWidth", "PaperHeight", "PaperSize", "Orientation",
             "LeftMargin", "RightMargin", "TopMargin", "BottomMargin", "Columns", "ColumnWidth", "MirrorMode",
             "HGuides", "VGuides"}))
    return "Position";
  if (In(p, {"DataSet", "DataSetName", "DataField", "Text", "RowCount", "UserName", "RangeBegin", "RangeEnd",
             "RangeEndCount", "Picture"}))
    return "Data";
  if (In(p, {"Name", "Tag"})) return "Object";
  // Every plain path not listed above.
  return "Behaviour";
}

int PropertyGroupOrder(const std::string& Group) {
  static const char* order[] = {"Object", "Position", "Data", "Font", "Frame", "Behaviour"};
  for (int i = 0; i < 6; ++i)
    if (Group == order[i]) return i;
  // Any other group ranks 6, after all fixed ones.
  return 6;
}

bool PropertyLimits(const TPropertyRow& Row, double& Min, double& Max) {
  const std::string& p = Row.Path;
  // Written first, so only branches needing another maximum set it again.
  Max = 100000;
  if (In(p, {"Width", "Height", "LeftMargin", "RightMargin", "TopMargin", "BottomMargin", "Frame.Width", "Columns",
             "ColumnWidth", "RowCount", "Curve", "RangeEndCount"})) {
    Min = 0;
    return true;
  }
  if (In(p, {"PaperWidth", "PaperHeight"})) {
    Min = 1;
    Max = 10000;
    return true;
  }
  // Positions may be negative, from -100000 to 100000.
  if (In(p, {"Left", "Top"})) {
    Min = -100000;
    return true;
  }
  if (p == "Font.Height") {
    Min = -1000;
    Max = 1000;
    return true;
  }
  // Min is not written on this path, so the caller's value remains.
  return false;
}

TRptDataSet* BoundDataSet(TPersistent& Obj, const TComponentResolver& Resolve) {
  TRptDataSet* ds = nullptr;
  std::string name;
  if (auto* parts = dynamic_cast<TRptViewParts*>(&Obj)) {
    ds = parts->DataSet();
    name = parts->DataSetName();
  } else if (auto* band = dynamic_cast<TRptMasterData*>(&Obj)) {
    ds = band->DataSet();
    name = band->DataSetName();
  }
  // A dataset pointer wins; the name is looked up through Resolve only without one, and a found
  // component that is not a dataset gives null.
  if (ds == nullptr && !name.empty() && Resolve) ds = dynamic_cast<TRptDataSet*>(Resolve(name));
  return ds;
}

void CheckPropertyText(const TPropertyRow& Row, const std::string& Text, const TComponentResolver& Resolve) {
  double min = 0, max = 0;
  // For example a Width of "-5" parses to -5, below Min 0, and throws; "abc" does not parse and
  // passes this check.
  if (PropertyLimits(Row, min, max)) {
    double v = 0;
    // Unparsable text is the setter's to refuse.
    if (PropTextToFloat(Text, v) && (v < min || v > max))
      throw Exception(Format("Invalid value \"%s\" for property %s", {Text, Row.Path}));
  }
  // An empty DataField is not checked, so clearing the field never needs a dataset.
  if (Row.Path == "DataField" && !Text.empty()) {
    TRptDataSet* ds = BoundDataSet(*Row.Object, Resolve);
    if (ds == nullptr) throw Exception("Choose a DataSet first");
    if (!ds->HasField(Text)) throw Exception(Format("%s is not a field of %s", {Text, ds->UserName()}));
  }
}

}  // namespace quire
