/*
 * Builds, loads, reads back and sizes the property editor's in-place cell editors, choosing each
 * editor's widget from the value kind the model stores under kValueKindRole. createEditor makes
 * the widget and registers it with the owning editor as the open one. setEditorData loads the
 * cell's edit text and keeps it on the widget as a dynamic property under kInitial. setModelData
 * turns the widget's state back into text and writes it only when that text differs from the kept
 * one, so an editor opened and closed without a change leaves no undo step.
 */
#include "app/designer/property_delegate.h"

#include <QColorDialog>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontComboBox>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSpinBox>

#include "app/designer/property_rules.h"
#include "app/designer_page_view.h"
#include "app/designer_property_editor.h"
#include "app/property_text.h"

namespace quire {

namespace {

// Name of the dynamic property each editor carries with the cell's text as loaded; setModelData
// compares against it to skip unchanged edits, and the color picker falls back to it when its
// dialog is cancelled.
constexpr const char* kInitial = "quireInitialText";
// Last entry of the color list; choosing it opens the color dialog instead of naming a color, and
// setModelData never writes it as a value.
const QString kCustomColor = "Custom color...";

// Converts with the string's explicit length, so a zero byte inside it does not cut the text
// short.
QString Utf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// A 14 by 14 icon: a gray-outlined square filled with the report color, drawn from 0 to 13 so the
// one-pixel outline stays inside the pixmap.
QIcon Swatch(int32_t Color) {
  QPixmap pm(14, 14);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setPen(Qt::gray);
  p.setBrush(ReportColor(Color, Qt::transparent));
  p.drawRect(0, 0, 13, 13);
  return QIcon(pm);
}

}  // namespace

// The property editor is also the Qt parent, so the delegate is deleted with it.
TPropertyDelegate::TPropertyDelegate(TDesignerPropertyEditor* Editor) : QStyledItemDelegate(Editor), FEditor(Editor) {}

QWidget* TPropertyDelegate::createEditor(QWidget* Parent, const QStyleOptionViewItem& Option,
                                         const QModelIndex& Index) const {
  // row may be null; every branch below checks it and otherwise uses type-wide defaults.
  const TPropertyRow* row = FEditor->RowAt(Index.row());
  QWidget* ed = nullptr;
  // Kinds not listed here, vkLine included, get the base class's default editor.
  switch (Index.data(kValueKindRole).toInt()) {
    case vkChoice:
    case vkBool: {
      auto* box = new QComboBox(Parent);
      // Enumerations list their names; otherwise the row is a reference and gets an empty first
      // entry for clearing it, then the candidates from ChoicesFor.
      if (row != nullptr && row->Prop->EnumType != nullptr)
        for (const std::string& n : row->Prop->EnumType->Names) box->addItem(Utf8(n));
      else if (row != nullptr) {
        box->addItem(QString());  // no reference
        box->addItems(FEditor->ChoicesFor(*row));
        // A name may also be typed (a field of a dataset opened later).
        box->setEditable(row->Prop->Kind == tkString);
      }
      ed = box;
      break;
    }
    case vkColor: {
      auto* box = new QComboBox(Parent);
      box->setEditable(true);
      // Named colors first, each with its swatch; the box is editable, so any color text can be
      // typed as well.
      for (const auto& [name, value] : ColorNames()) box->addItem(Swatch(value), Utf8(name));
      box->addItem(kCustomColor);
      // activated is emitted only on a user's choice, so setCurrentIndex in setEditorData never
      // opens the dialog.
      QObject::connect(box, &QComboBox::activated, box, [box](int i) {
        if (box->itemText(i) != kCustomColor) return;
        int32_t c = 0;
        // The dialog starts at the color of the cell's initial text; c keeps 0 when that text does
        // not parse.
        ParseColorText(box->property(kInitial).toString().toStdString(), c);
        const QColor chosen = QColorDialog::getColor(ReportColor(c, Qt::white), box, "Color");
        const QString text = chosen.isValid()
                                 ? Utf8(ColorText(chosen.red() | (chosen.green() << 8) | (chosen.blue() << 16)))
                                 : box->property(kInitial).toString();
        box->setEditText(text);
      });
      ed = box;
      break;
    }
    case vkFontName: {
      auto* box = new QFontComboBox(Parent);
      box->setEditable(true);  // a font of the printing machine may not be here
      ed = box;
      break;
    }
    case vkSet: {
      auto* list = new QListWidget(Parent);
      if (row != nullptr && row->Prop->EnumType != nullptr)
        for (const std::string& n : row->Prop->EnumType->Names) {
          auto* it = new QListWidgetItem(Utf8(n), list);
          // Checkable but not selectable, so clicks only toggle check marks; setEditorData sets
          // the real states.
          it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
          it->setCheckState(Qt::Unchecked);
        }
      ed = list;
      break;
    }
    case vkInteger: {
      auto* spin = new QSpinBox(Parent);
      // The widest int range, narrowed by PropertyLimits for a known row; for example a Width row
      // becomes 0 to 100000.
      double min = -2147483647.0, max = 2147483647.0;
      if (row != nullptr) PropertyLimits(*row, min, max);
      spin->setRange(static_cast<int>(min), static_cast<int>(max));
      ed = spin;
      break;
    }
    case vkFloat: {
      auto* spin = new QDoubleSpinBox(Parent);
      // The C locale makes the displayed text use a dot, the same form QString::number writes in
      // setModelData.
      spin->setLocale(QLocale::c());
      // Four decimals shown: 1.23456 displays as 1.2346, which is why setModelData keeps the
      // model's text when the displayed text is untouched.
      spin->setDecimals(4);
      double min = -1e9, max = 1e9;
      if (row != nullptr) PropertyLimits(*row, min, max);
      spin->setRange(min, max);
      ed = spin;
      break;
    }
    case vkMultiLine: {
      auto* edit = new QPlainTextEdit(Parent);
      edit->setTabChangesFocus(true);  // a tab in a template text is never meant
      // The same 90-pixel floor updateEditorGeometry gives the cell rectangle.
      edit->setMinimumHeight(90);
      ed = edit;
      break;
    }
    default:
      ed = QStyledItemDelegate::createEditor(Parent, Option, Index);
  }
  // Registered on every path, the default one included, so the property editor always knows which
  // widget is open.
  FEditor->SetOpenEditor(ed);
  return ed;
}

void TPropertyDelegate::setEditorData(QWidget* Editor, const QModelIndex& Index) const {
  // Stored before any widget-specific loading; the float branch below replaces it with the
  // displayed text.
  const QString value = Index.data(Qt::EditRole).toString();
  Editor->setProperty(kInitial, value);
  if (auto* box = qobject_cast<QComboBox*>(Editor)) {
    const int i = box->findText(value);
    // A text not in the list leaves the index where it is; only editable boxes then show it, as
    // with a typed field name.
    if (i >= 0) box->setCurrentIndex(i);
    if (box->isEditable()) box->setEditText(value);
  } else if (auto* edit = qobject_cast<QPlainTextEdit*>(Editor)) {
    edit->setPlainText(value);
  } else if (auto* list = qobject_cast<QListWidget*>(Editor)) {
    // Parses the bracketed list: brackets removed, split on commas, empty pieces dropped, so "[]"
    // checks nothing.
    QString inner = value;
    inner.remove('[').remove(']');
    const QStringList on = inner.split(',', Qt::SkipEmptyParts);
    for (int i = 0; i < list->count(); ++i)
      list->item(i)->setCheckState(on.contains(list->item(i)->text()) ? Qt::Checked : Qt::Unchecked);
  } else if (auto* spin = qobject_cast<QSpinBox*>(Editor)) {
    // toInt gives 0 for text that does not parse.
    spin->setValue(value.toInt());
  } else if (auto* dspin = qobject_cast<QDoubleSpinBox*>(Editor)) {
    dspin->setValue(value.toDouble());
    // The spin box's own rounded text becomes the reference, so an untouched box compares equal in
    // setModelData.
    Editor->setProperty(kInitial, dspin->text());
  } else {
    QStyledItemDelegate::setEditorData(Editor, Index);
  }
}

void TPropertyDelegate::setModelData(QWidget* Editor, QAbstractItemModel* Model, const QModelIndex& Index) const {
  QString text;
  if (auto* box = qobject_cast<QComboBox*>(Editor)) {
    text = box->isEditable() ? box->currentText() : box->currentText();
    // The custom entry's label is never a value: the edit ends without writing anything.
    if (text == kCustomColor) return;
  } else if (auto* edit = qobject_cast<QPlainTextEdit*>(Editor)) {
    text = edit->toPlainText();
  } else if (auto* list = qobject_cast<QListWidget*>(Editor)) {
    QStringList on;
    for (int i = 0; i < list->count(); ++i)
      if (list->item(i)->checkState() == Qt::Checked) on << list->item(i)->text();
    // Checked names in list order: with names A, B, C and the first and third checked this gives
    // "[A,C]".
    text = "[" + on.join(',') + "]";
  } else if (auto* spin = qobject_cast<QSpinBox*>(Editor)) {
    text = QString::number(spin->value());
  } else if (auto* dspin = qobject_cast<QDoubleSpinBox*>(Editor)) {
    if (dspin->text() == Editor->property(kInitial).toString()) return;  // untouched: keep every digit
    // Up to 12 significant digits in shortest form: 0.1 gives "0.1", 1234567.5 gives "1234567.5".
    text = QString::number(dspin->value(), 'g', 12);
  } else if (QVariant line = Editor->property("text"); line.isValid()) {
    text = line.toString();
  }
  if (text == Editor->property(kInitial).toString()) return;  // nothing changed: nothing to undo
  Model->setData(Index, text);
}

void TPropertyDelegate::updateEditorGeometry(QWidget* Editor, const QStyleOptionViewItem& Option,
                                             const QModelIndex&) const {
  QRect r = Option.rect;
  // The text box grows to at least 90 pixels however short the row is.
  if (qobject_cast<QPlainTextEdit*>(Editor) != nullptr) r.setHeight(std::max(r.height(), 90));
  // The set list grows to fit every entry: five names need 5 * 20 + 6 = 106 pixels.
  if (auto* list = qobject_cast<QListWidget*>(Editor)) r.setHeight(std::max(r.height(), list->count() * 20 + 6));
  Editor->setGeometry(r);
}

}  // namespace quire
