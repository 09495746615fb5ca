/*
 * Shows the published properties of one object as a two-column table of name and value rows,
 * arranged under bold group captions. SetObject builds FRows and the FRowOfTable map from table
 * rows to FRows. FillRow writes each row's text, flags and editor kind for the delegate. When a
 * value cell changes, OnItemChanged reads the new text and assigns it through the change runner.
 * It then re-reads every row and emits PropertyChanged. FFilling is raised while the code writes
 * cells itself, so those writes are not taken as user edits.
 */
#include "app/designer_property_editor.h"

#include <QHeaderView>
#include <QResizeEvent>
#include <algorithm>
#include <map>

#include "app/designer/property_delegate.h"
#include "app/designer/property_rules.h"
#include "app/exception_display.h"

namespace quire {

namespace {

QString Utf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string ToUtf8(const QString& s) {
  QByteArray b = s.toUtf8();
  return std::string(b.constData(), static_cast<size_t>(b.size()));
}

// Picks the editor kind that FillRow stores under kValueKindRole, so the delegate knows which
// editor to build. The path checks come before the type switch, so a DataField string becomes a
// drop-down and not a line. A string is multi-line if its current text already has a line break or
// its path ends in "Text". For example "Memo.Text" is multi-line even when it holds one line. A
// class property is a drop-down unless its class is a string list.
TValueKind KindOf(const TPropertyRow& Row, const QString& Text) {
  const TPropInfo& prop = *Row.Prop;
  // Names of what exists: the report's datasets, the bound dataset's fields.
  if (Row.Path == "DataField" || Row.Path == "DataSetName") return vkChoice;
  if (Row.Path.ends_with("Font.Name")) return vkFontName;
  switch (prop.Kind) {
    case tkEnumeration:
      return prop.EnumType == &BooleanEnumInfo() ? vkBool : vkChoice;
    case tkSet:
      return prop.EnumType != nullptr ? vkSet : vkLine;
    case tkInteger:
      return IsColorProperty(prop) ? vkColor : vkInteger;
    case tkFloat:
      return vkFloat;
    case tkString:
      return (Text.contains('\n') || Row.Path.ends_with("Text")) ? vkMultiLine : vkLine;
    case tkClass:
      if (prop.ClassType() != nullptr && ClassKindOf(*prop.ClassType()) == ckStrings) return vkMultiLine;
      return vkChoice;
    default:
      return vkLine;
  }
}

}  // namespace

// Column 1 gets the property delegate, and only that column is editable. Any key starts an edit,
// as in a spreadsheet. itemChanged is the one route from a user's edit back to the object.
TDesignerPropertyEditor::TDesignerPropertyEditor(QWidget* Parent) : QTableWidget(Parent) {
  setObjectName("PropertyEditor");
  setColumnCount(2);
  setHorizontalHeaderLabels({"Property", "Value"});
  horizontalHeader()->setStretchLastSection(false);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  verticalHeader()->setVisible(false);
  verticalHeader()->setDefaultSectionSize(22);
  setWordWrap(false);
  setItemDelegateForColumn(1, new TPropertyDelegate(this));
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::SelectedClicked | QAbstractItemView::AnyKeyPressed);
  connect(this, &QTableWidget::itemChanged, this, &TDesignerPropertyEditor::OnItemChanged);
}

// Returns null for out-of-range rows and for group captions, which hold -1. Callers use the null
// to skip captions.
const TPropertyRow* TDesignerPropertyEditor::RowAt(int TableRow) const {
  if (TableRow < 0 || TableRow >= static_cast<int>(FRowOfTable.size())) return nullptr;
  const int i = FRowOfTable[static_cast<size_t>(TableRow)];
  return i < 0 ? nullptr : &FRows[static_cast<size_t>(i)];
}

// Rebuilds the whole table, so scroll position and current cell are lost. RefreshValues keeps
// them.
void TDesignerPropertyEditor::SetObject(TPersistent* Obj, TComponentResolver Resolve) {
  if (FOpenEditor) {
    // The editor belongs to the rows about to go.
    closeEditor(FOpenEditor, QAbstractItemDelegate::NoHint);
    FOpenEditor = nullptr;
  }
  FObject = Obj;
  FResolve = std::move(Resolve);
  FRows = Obj != nullptr ? PropertyRows(*Obj) : std::vector<TPropertyRow>();
  // Rows by group, in class order within a group.
  std::vector<std::string> groups;
  std::map<std::string, std::vector<int>> byGroup;
  // Groups keep the order in which each group first appears. stable_sort keeps that order among
  // groups with equal PropertyGroupOrder. Example: rows 0 Data, 1 Position, 2 Data, with Position
  // ordered first, give FRowOfTable = [-1, 1, -1, 0, 2].
  for (size_t i = 0; i < FRows.size(); ++i) {
    const std::string g = PropertyGroup(FRows[i]);
    if (!byGroup.count(g)) groups.push_back(g);
    byGroup[g].push_back(static_cast<int>(i));
  }
  std::stable_sort(groups.begin(), groups.end(),
                   [](const std::string& a, const std::string& b) { return PropertyGroupOrder(a) < PropertyGroupOrder(b); });
  FRowOfTable.clear();
  for (const std::string& g : groups) {
    FRowOfTable.push_back(-1);
    for (int i : byGroup[g]) FRowOfTable.push_back(i);
  }
  // Captions come up in the same order as groups, so groupIndex stays in step with them.
  FFilling = true;
  clearSpans();
  clearContents();
  setRowCount(static_cast<int>(FRowOfTable.size()));
  size_t groupIndex = 0;
  for (int r = 0; r < rowCount(); ++r) {
    if (FRowOfTable[static_cast<size_t>(r)] >= 0) {
      FillRow(r);
      continue;
    }
    auto* caption = new QTableWidgetItem(Utf8(groups[groupIndex++]));
    QFont f = font();
    f.setBold(true);
    caption->setFont(f);
    // Enabled only: the caption can be neither selected nor edited. The span covers the value
    // column as well.
    caption->setFlags(Qt::ItemIsEnabled);
    caption->setBackground(palette().alternateBase());
    setItem(r, 0, caption);
    setSpan(r, 0, 1, 2);
  }
  FFilling = false;
  FitColumns();
}

// Reuses the items a row already has, so a refresh only changes text, flags and icon. A getter
// that throws shows its message in parentheses in place of the value.
void TDesignerPropertyEditor::FillRow(int TableRow) {
  const TPropertyRow* rowPtr = RowAt(TableRow);
  if (rowPtr == nullptr) return;
  const TPropertyRow& row = *rowPtr;
  QTableWidgetItem* name = item(TableRow, 0);
  if (name == nullptr) {
    name = new QTableWidgetItem(Utf8(row.Path));
    name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    setItem(TableRow, 0, name);
  }
  QString text;
  try {
    text = Utf8(PropertyText(row));
  } catch (const std::exception& e) {
    text = "(" + QString::fromUtf8(e.what()) + ")";
  }
  QTableWidgetItem* value = item(TableRow, 1);
  if (value == nullptr) {
    value = new QTableWidgetItem;
    setItem(TableRow, 1, value);
  }
  value->setText(text);
  // The tooltip keeps the text as shown. OnItemChanged compares against it to tell a check-box
  // click from a typed value.
  value->setToolTip(text);
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  // A row is editable only if the property allows it and the editor is not read-only. A read-only
  // Boolean row still shows its check mark but cannot be toggled.
  const bool editable = row.Editable && !FReadOnly;
  if (editable) flags |= Qt::ItemIsEditable;
  const TValueKind kind = KindOf(row, text);
  if (kind == vkBool) {
    if (editable) flags |= Qt::ItemIsUserCheckable;
    value->setCheckState(text == "True" ? Qt::Checked : Qt::Unchecked);
  }
  value->setFlags(flags);
  value->setData(kValueKindRole, static_cast<int>(kind));
  // The low byte of the colour value is red, the next is green, then blue. The swatch icon is set
  // only when the top byte is zero.
  if (kind == vkColor) {
    int32_t c = 0;
    if (ParseColorText(ToUtf8(text), c) && c != 0x1FFFFFFF) {
      QPixmap pm(12, 12);
      pm.fill(Qt::transparent);
      pm.fill(QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
      if ((static_cast<uint32_t>(c) & 0xFF000000u) == 0) value->setIcon(QIcon(pm));
    } else {
      value->setIcon(QIcon());
    }
  }
}

// Example: with a 400-pixel viewport, the name column is capped at max(80, 200) = 200. The value
// column takes its widest first line plus 28, or the rest of the viewport if that is more.
void TDesignerPropertyEditor::FitColumns() {
  // The names as wide as they are; the values at least as wide as the
  // longest value (a scroll bar rather than cut-off values).
  resizeColumnToContents(0);
  setColumnWidth(0, std::min(columnWidth(0), std::max(80, viewport()->width() / 2)));
  int wanted = 0;
  const QFontMetrics fm(font());
  for (int r = 0; r < rowCount(); ++r)
    if (QTableWidgetItem* v = item(r, 1); v != nullptr && RowAt(r) != nullptr)
      wanted = std::max(wanted, fm.horizontalAdvance(v->text().section('\n', 0, 0)) + 28);
  setColumnWidth(1, std::max(wanted, viewport()->width() - columnWidth(0)));
}

void TDesignerPropertyEditor::resizeEvent(QResizeEvent* Event) {
  QTableWidget::resizeEvent(Event);
  FitColumns();
}

// Rebuilds the rows so that every row's editable flag follows the new setting.
void TDesignerPropertyEditor::SetReadOnly(bool Value) {
  FReadOnly = Value;
  SetObject(FObject, FResolve);
}

int TDesignerPropertyEditor::RowOf(const QString& Path) const {
  for (int r = 0; r < static_cast<int>(FRowOfTable.size()); ++r)
    if (const TPropertyRow* row = RowAt(r); row != nullptr && Utf8(row->Path) == Path) return r;
  return -1;
}

// Returns false at once for an unknown path or a row that is not editable. Otherwise setText runs
// OnItemChanged synchronously, and that sets FLastEditTaken before this method returns.
bool TDesignerPropertyEditor::EditProperty(const QString& Path, const QString& Text) {
  const int r = RowOf(Path);
  if (r < 0 || item(r, 1) == nullptr || !(item(r, 1)->flags() & Qt::ItemIsEditable)) return false;
  FLastEditTaken = false;
  item(r, 1)->setText(Text);  // OnItemChanged assigns it
  return FLastEditTaken;
}

void TDesignerPropertyEditor::RefreshValues() {
  FFilling = true;
  for (int r = 0; r < rowCount(); ++r) FillRow(r);
  FFilling = false;
  FitColumns();
}

// FOpenEditor is cleared before the commit. A nested call reached through the commit, such as
// SetObject after a reload, then finds no open editor and does not close the same editor again.
void TDesignerPropertyEditor::CommitOpenEdit() {
  QWidget* ed = FOpenEditor;
  if (ed == nullptr) return;
  FOpenEditor = nullptr;
  commitData(ed);
  closeEditor(ed, QAbstractItemDelegate::NoHint);
}

void TDesignerPropertyEditor::OnItemChanged(QTableWidgetItem* Item) {
  if (FFilling || Item == nullptr || Item->column() != 1) return;
  const TPropertyRow* rowPtr = RowAt(Item->row());
  if (rowPtr == nullptr) return;
  // The row is copied because running the edit can replace FRows, for example through a reload.
  // The copy keeps Path usable until the signal goes out.
  const TPropertyRow row = *rowPtr;
  std::string text = ToUtf8(Item->text());
  // A check-box click leaves the text as it was.
  if ((Item->flags() & Qt::ItemIsUserCheckable) && Item->data(Qt::ToolTipRole).toString() == Item->text())
    text = Item->checkState() == Qt::Checked ? "True" : "False";
  std::string old;
  try {
    old = PropertyText(row);
  } catch (const std::exception&) {
  }
  bool ok = true;
  // Text equal to the current value assigns nothing and creates no undo step. The check runs
  // before the setter, and an exception from either makes the runner report failure.
  if (text != old) {
    auto apply = [&] {
      CheckPropertyText(row, text, FResolve);
      SetPropertyText(row, text, FResolve);
    };
    ok = FRunner ? FRunner(Utf8(row.Path), apply) : RunGuarded(apply);
  }
  // Show what the objects hold now (the setter may have adjusted the value,
  // or refused it, and one property may set others: DataSet sets
  // DataSetName).  The object may be gone when the runner reloaded.
  if (FObject != nullptr) RefreshValues();
  // Counts as taken only when something was assigned and the runner succeeded.
  FLastEditTaken = ok && text != old;
  if (FLastEditTaken) emit PropertyChanged(Utf8(row.Path));
}

}  // namespace quire
