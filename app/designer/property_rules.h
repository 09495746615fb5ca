// What the property editor knows beyond a property's type: the groups it
// shows rows in, the limits of numbers, and which values refer to
// something that must exist (a DataField must be a field of the object's
// dataset).  No Qt here.
#pragma once

#include <string>
#include <vector>

#include "app/property_text.h"

namespace quire {

class TRptDataSet;

// The group of a property path: "Object", "Position", "Font", "Frame",
// "Data", "Behaviour", or for options objects their prefix
// ("EngineOptions").
std::string PropertyGroup(const TPropertyRow& Row);
// Groups in the order the editor shows them (the fixed ones first).
int PropertyGroupOrder(const std::string& Group);

// The smallest and largest value a number property takes; false when it
// has no limits.
bool PropertyLimits(const TPropertyRow& Row, double& Min, double& Max);

// The dataset a view is bound to (its DataSet, or the dataset its
// DataSetName names), or null.
TRptDataSet* BoundDataSet(TPersistent& Obj, const TComponentResolver& Resolve);

// Refuses a text the property's setter would take but the report cannot
// use: a number outside the limits (Exception "Invalid value "<text>" for
// property <path>"), a DataField that is not a field of the dataset
// (Exception "<field> is not a field of <dataset>", or "Choose a DataSet
// first").
void CheckPropertyText(const TPropertyRow& Row, const std::string& Text, const TComponentResolver& Resolve);

}  // namespace quire
