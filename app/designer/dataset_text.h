// Text that comes from a report dataset (field names, values) for Qt.
//
// A dBase table hands out its text in its own code page (1252, 850, ...)
// when its fields do not transliterate, in the system's ANSI code page when
// they do; never in UTF-8.  The designer converts it through the code page
// the dataset bridge names (TRptDataSet::TextCodePage).  Datasets that are
// not bridges give UTF-8.
#pragma once

#include <QString>
#include <string>

namespace quire {

class TRptDataSet;

// The code page of the dataset's text, or 0 for UTF-8.
int DataSetCodePage(const TRptDataSet* DataSet);
QString DataSetText(const TRptDataSet* DataSet, const std::string& Bytes);
// The reverse, for names typed by the user (a field name in a memo).
std::string DataSetBytes(const TRptDataSet* DataSet, const QString& Text);

}  // namespace quire
