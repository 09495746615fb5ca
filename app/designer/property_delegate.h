// The property editor's cell editors, by the kind of value: drop-downs for
// enumerations and references, a color list with names and a picker,
// the installed fonts for font names, check-boxes for sets, spin boxes with limits for numbers, a text box for
// texts (Tab leaves it), a line for the rest.  An editor closed without a
// change writes nothing back.
#pragma once

#include <QStyledItemDelegate>

namespace quire {

class TDesignerPropertyEditor;

// What a value cell holds (the item's data under kValueKindRole).
enum TValueKind : int { vkLine, vkMultiLine, vkChoice, vkColor, vkSet, vkInteger, vkFloat, vkBool, vkFontName };
inline constexpr int kValueKindRole = Qt::UserRole + 3;

class TPropertyDelegate : public QStyledItemDelegate {
public:
  explicit TPropertyDelegate(TDesignerPropertyEditor* Editor);

  QWidget* createEditor(QWidget* Parent, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override;
  void setEditorData(QWidget* Editor, const QModelIndex& Index) const override;
  void setModelData(QWidget* Editor, QAbstractItemModel* Model, const QModelIndex& Index) const override;
  void updateEditorGeometry(QWidget* Editor, const QStyleOptionViewItem& Option,
                            const QModelIndex& Index) const override;

private:
  TDesignerPropertyEditor* FEditor;
};

}  // namespace quire
