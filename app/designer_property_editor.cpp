#include "app/designer_property_editor.h"

#include <QComboBox>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QStyledItemDelegate>

#include "app/exception_display.h"

namespace quire {

namespace {

constexpr int kChoicesRole = Qt::UserRole + 1;    // QStringList of value names
constexpr int kMultiLineRole = Qt::UserRole + 2;  // edited in a text box

QString Utf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string ToUtf8(const QString& s) {
  QByteArray b = s.toUtf8();
  return std::string(b.constData(), static_cast<size_t>(b.size()));
}

// Editors by the kind of value: a list of names, a text box, or a line.
class TValueDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QWidget* createEditor(QWidget* Parent, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
    const QStringList choices = Index.data(kChoicesRole).toStringList();
    if (!choices.isEmpty()) {
      auto* box = new QComboBox(Parent);
      box->addItems(choices);
      return box;
    }
    if (Index.data(kMultiLineRole).toBool()) {
      auto* edit = new QPlainTextEdit(Parent);
      edit->setMinimumHeight(90);
      return edit;
    }
    return QStyledItemDelegate::createEditor(Parent, Option, Index);
  }
  void setEditorData(QWidget* Editor, const QModelIndex& Index) const override {
    const QString value = Index.data(Qt::EditRole).toString();
    if (auto* box = qobject_cast<QComboBox*>(Editor)) box->setCurrentText(value);
    else if (auto* edit = qobject_cast<QPlainTextEdit*>(Editor)) edit->setPlainText(value);
    else QStyledItemDelegate::setEditorData(Editor, Index);
  }
  void setModelData(QWidget* Editor, QAbstractItemModel* Model, const QModelIndex& Index) const override {
    if (auto* box = qobject_cast<QComboBox*>(Editor)) Model->setData(Index, box->currentText());
    else if (auto* edit = qobject_cast<QPlainTextEdit*>(Editor)) Model->setData(Index, edit->toPlainText());
    else QStyledItemDelegate::setModelData(Editor, Model, Index);
  }
  void updateEditorGeometry(QWidget* Editor, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
    QRect r = Option.rect;
    if (qobject_cast<QPlainTextEdit*>(Editor)) r.setHeight(std::max(r.height(), 90));
    Editor->setGeometry(r);
  }
};

}  // namespace

TDesignerPropertyEditor::TDesignerPropertyEditor(QWidget* Parent) : QTableWidget(Parent) {
  setObjectName("PropertyEditor");
  setColumnCount(2);
  setHorizontalHeaderLabels({"Property", "Value"});
  horizontalHeader()->setStretchLastSection(true);
  verticalHeader()->setVisible(false);
  verticalHeader()->setDefaultSectionSize(20);
  setItemDelegateForColumn(1, new TValueDelegate(this));
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::SelectedClicked);
  connect(this, &QTableWidget::itemChanged, this, &TDesignerPropertyEditor::OnItemChanged);
}

void TDesignerPropertyEditor::SetObject(TPersistent* Obj, TComponentResolver Resolve) {
  FObject = Obj;
  FResolve = std::move(Resolve);
  FRows = Obj != nullptr ? PropertyRows(*Obj) : std::vector<TPropertyRow>();
  FFilling = true;
  clearContents();
  setRowCount(static_cast<int>(FRows.size()));
  for (int r = 0; r < rowCount(); ++r) FillRow(r);
  FFilling = false;
  resizeColumnToContents(0);
}

void TDesignerPropertyEditor::FillRow(int Row) {
  const TPropertyRow& row = FRows[static_cast<size_t>(Row)];
  auto* name = new QTableWidgetItem(Utf8(row.Path));
  name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  setItem(Row, 0, name);
  QString text;
  try {
    text = Utf8(PropertyText(row));
  } catch (const std::exception& e) {
    text = "(" + QString::fromUtf8(e.what()) + ")";
  }
  auto* value = new QTableWidgetItem(text);
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (row.Editable && !FReadOnly) flags |= Qt::ItemIsEditable;
  value->setFlags(flags);
  const TPropInfo& prop = *row.Prop;
  if (prop.Kind == tkEnumeration && prop.EnumType != nullptr) {
    QStringList names;
    for (const std::string& n : prop.EnumType->Names) names << Utf8(n);
    value->setData(kChoicesRole, names);
  }
  const bool strings =
      prop.Kind == tkClass && prop.ClassType() != nullptr && ClassKindOf(*prop.ClassType()) == ckStrings;
  if (strings || (prop.Kind == tkString && (text.contains('\n') || row.Path.ends_with("Text"))))
    value->setData(kMultiLineRole, true);
  setItem(Row, 1, value);
}

void TDesignerPropertyEditor::SetReadOnly(bool Value) {
  FReadOnly = Value;
  SetObject(FObject, FResolve);
}

int TDesignerPropertyEditor::RowOf(const QString& Path) const {
  for (size_t i = 0; i < FRows.size(); ++i)
    if (Utf8(FRows[i].Path) == Path) return static_cast<int>(i);
  return -1;
}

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
}

void TDesignerPropertyEditor::OnItemChanged(QTableWidgetItem* Item) {
  if (FFilling || Item == nullptr || Item->column() != 1) return;
  const int r = Item->row();
  if (r < 0 || r >= static_cast<int>(FRows.size())) return;
  const TPropertyRow row = FRows[static_cast<size_t>(r)];
  const std::string text = ToUtf8(Item->text());
  const bool ok = RunGuarded([&] { SetPropertyText(row, text, FResolve); });
  // Show what the object holds now (the setter may have adjusted the value,
  // or refused it).
  FFilling = true;
  FillRow(r);
  FFilling = false;
  FLastEditTaken = ok;
  if (ok) emit PropertyChanged(Utf8(row.Path));
}

}  // namespace quire

