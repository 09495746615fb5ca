// The designer's property editor without its widgets: which published
// properties an object shows, and their values as text and back.
//
// Rows.  PropertyRows lists an object's published properties in class
// order; a nested persistent object (a font, a frame, an options object)
// is not a row of its own but shows its properties with a dotted prefix
// ("Font.Name", "Frame.Typ").  Collections are shown as "(n items)" and
// cannot be edited here.  A memo view also shows its text as "Text".
//
// Value texts.  Numbers as the templates write them ('.' as decimal
// separator), Booleans "True"/"False", enumerations by value name, sets as
// "[name,name]" (an integer mask is accepted too), string lists as their
// lines joined by LF, component references by the component's name.
// Text values keep their line breaks as CR LF in the report; here they
// read with LF and a LF written becomes CR LF again.
//
// Colors (integer properties named ...Color, and the gradient ends) read
// as their color names (clRed, clWindowText, clNone) or, without a name, as
// "$00BBGGRR"; names, "$" hex, "#RRGGBB" and plain numbers are accepted.
//
// SetPropertyText parses a text and assigns it through the property's
// setter; a text that does not fit the property raises Exception
// "Invalid value "<text>" for property <path>" and changes nothing.
// Everything here is UTF-8 and free of Qt.  Not thread-safe.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/persistent.h"
#include "platform/type_info.h"

namespace quire {

struct TPropertyRow {
  std::string Path;               // "Left", "Font.Name"
  TPersistent* Object = nullptr;  // the object the property belongs to
  const TPropInfo* Prop = nullptr;
  bool Editable = false;          // it has a setter and a text form
};

// Finds a component by the name a reference property is given (empty name:
// never asked; the reference is cleared).
using TComponentResolver = std::function<TPersistent*(const std::string& Name)>;

std::vector<TPropertyRow> PropertyRows(TPersistent& Obj);
std::string PropertyText(const TPropertyRow& Row);
bool IsColorProperty(const TPropInfo& Prop);
std::string ColorText(int32_t Color);
bool ParseColorText(const std::string& Text, int32_t& Color);
// The named colors, in the order a color list shows them.
const std::vector<std::pair<std::string, int32_t>>& ColorNames();

void SetPropertyText(const TPropertyRow& Row, const std::string& Text, const TComponentResolver& Resolve = {});

}  // namespace quire
