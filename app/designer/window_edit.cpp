// The designer window's editing commands: each is one undoable step.
#include <QFontDialog>
#include <QUndoStack>
#include <algorithm>
#include <cmath>
#include <memory>

#include "app/designer/dataset_text.h"
#include "app/designer/expression_editor.h"
#include "app/designer/layout_ops.h"
#include "app/designer_page_view.h"
#include "app/designer_property_editor.h"
#include "app/designer_window.h"
#include "app/exception_display.h"
#include "app/property_text.h"
#include "app/rpt_designer.h"
#include "platform/class_registry.h"
#include "report/rpt_objects.h"
#include "report/rpt_report.h"

namespace quire {

namespace {

// Nudges in a row become one step.
constexpr int kNudgeMergeId = 1;

// What Copy keeps of a view: its class, its property texts, its picture,
// and where it was.
struct TClipView {
  // Paste matches this against four class names and skips any other class.
  std::string ClassName;
  // Path and text pairs of editable rows only; Name is left out because Paste gives each copy a
  // fresh unique name.
  std::vector<std::pair<std::string, std::string>> Properties;
  // Filled only for picture views and empty for the rest.
  std::vector<uint8_t> Picture;
};

// A function-local static, so one clipboard is shared by every TDesignerWindow and is built on
// first use. CopySelection replaces it whole, and Paste reads it without clearing, so one copy can
// be pasted many times.
std::vector<TClipView>& Clipboard() {
  static std::vector<TClipView> clip;
  return clip;
}

// DropField treats both kinds as headers, so a field dropped on either gets a caption there and a
// bound memo in the data band.
bool IsHeaderBand(TRptBand* Band) {
  return dynamic_cast<TRptPageHeader*>(Band) != nullptr || dynamic_cast<TRptReportTitle*>(Band) != nullptr;
}

// The report takes the object before it is parented to Band; the name is left unset here, and
// Paste sets it.
template <class T>
T* NewView(TRptReport& Report, TRptBand& Band) {
  auto obj = std::make_unique<T>(&Report);
  T* p = obj.get();
  Report.InsertComponent(std::move(obj));
  p->SetParent(&Band);
  return p;
}

}  // namespace

// Returns null when page creation is restricted or Change returns false; the new page is shown and
// selected only on success.
TRptReportPage* TDesignerWindow::AddPage() {
  FPropertyEditor->CommitOpenEdit();
  if (FSettings.Restricted(drDontCreatePage)) return nullptr;
  TRptReportPage* page = nullptr;
  if (!Change("New page", [&] {
        page = AddReportPage(FReport, FSettings);
        StackBands(*page);
      }))
    return nullptr;
  FShownPage = page;
  SelectObject(page);
  return page;
}

TRptComponent* TDesignerWindow::AddObject(TDesignerNewObject Kind) {
  FPropertyEditor->CommitOpenEdit();
  if (FSettings.Restricted(drDontInsertObject)) return nullptr;
  // With nothing selected the shown page is the target, which AddReportObject accepts for bands
  // but refuses for views with Select a band.
  TRptComponent* target = FSelected != nullptr ? FSelected : FShownPage;
  TRptComponent* obj = nullptr;
  if (!Change("Add", [&] { obj = AddReportObject(FReport, target, Kind, FSettings); })) return nullptr;
  SelectObject(obj);
  return obj;
}

bool TDesignerWindow::DeleteSelected() {
  FPropertyEditor->CommitOpenEdit();
  if (FSelection.empty() || FSettings.Restricted(drDontDeleteObject)) return false;
  // A copy, because the step below clears FSelection before it iterates these.
  std::vector<TRptComponent*> doomed = FSelection;
  int inside = 0;
  bool bigOnes = false;
  // Every object is checked before anything is deleted, so one undeletable object or a restricted
  // page cancels the whole deletion.
  for (TRptComponent* obj : doomed) {
    const bool page = dynamic_cast<TRptReportPage*>(obj) != nullptr;
    if (page && FSettings.Restricted(drDontDeletePage)) return false;
    if (obj == &FReport || dynamic_cast<TRptDataPage*>(obj) != nullptr) {
      ShowErrorMessage((obj->Name().empty() ? obj->ClassName() : obj->Name()) + " cannot be deleted");
      return false;
    }
    if (page || obj->ObjectCount() > 0) bigOnes = true;
    // Sums direct children only: a band with two memos plus a lone memo gives 2.
    inside += obj->ObjectCount();
  }
  if (bigOnes) {
    TRptComponent* first = doomed.front();
    // Three selected objects with the first named Page1 give Page1 and 2 more.
    const QString what = QString::fromStdString(first->Name()) +
                         (doomed.size() > 1 ? QString(" and %1 more").arg(doomed.size() - 1) : QString());
    if (!Confirm(QString("Delete %1 with everything in it (%2 objects)?").arg(what).arg(inside))) return false;
  }
  // Nothing may point into the subtree while it goes; nothing is selected
  // afterwards (selecting the parent made the next Delete take it too).
  TRptReportPage* shown = FShownPage;
  // When the shown page is itself deleted, shown becomes null and the fallback after the step
  // shows the first remaining page.
  for (TRptComponent* o : doomed)
    if (o == shown) shown = nullptr;
  FPropertyEditor->SetObject(nullptr);
  FPageView->ShowPage(nullptr, nullptr);
  const bool ok = Change("Delete", [&] {
    // The step remembers the selection before this line, for undo.
    FSelection.clear();
    FSelected = nullptr;
    FShownPage = shown;
    for (TRptComponent* o : doomed) {
      // The page is read before deletion because Parent is gone afterwards; only deleting a band
      // restacks its page, and deleting views leaves the layout as it is.
      TRptReportPage* page = dynamic_cast<TRptBand*>(o) != nullptr ? dynamic_cast<TRptReportPage*>(o->Parent()) : nullptr;
      DeleteReportObject(FReport, o);
      if (page != nullptr) StackBands(*page);
    }
  });
  // Runs whether or not Change succeeded, as does the empty selection below.
  if (FShownPage == nullptr && FReport.PageCount() > 0) FShownPage = FReport.Pages(0);
  SelectObjects({});
  return ok;
}

bool TDesignerWindow::MoveSelection(double Dx, double Dy) {
  if (FShownPage == nullptr || FSettings.Restricted(drDontChangeProperties)) return false;
  const std::vector<TRptComponent*> views = SelectedViews();
  if (views.empty()) return false;
  // A snap of 0 means no grid; the move is relative and needs a shown page, because MoveViews
  // works within it.
  const double snap = FPageView->SnapToGrid() ? FPageView->GridStep() : 0;
  const bool ok = Change("Move", [&] { MoveViews(*FShownPage, views, Dx, Dy, snap); });
  OnChanged();
  return ok;
}

bool TDesignerWindow::ResizeObject(TRptComponent* Obj, double Left, double Top, double Width, double Height) {
  if (Obj == nullptr || FSettings.Restricted(drDontChangeProperties)) return false;
  const double snap = FPageView->SnapToGrid() ? FPageView->GridStep() : 0;
  const bool ok = Change("Resize", [&] {
    // Only the edges that moved go to the grid.
    auto edge = [snap](double Now, double Was) { return std::abs(Now - Was) < 1e-9 ? Now : Snapped(Now, snap); };
    const double l = edge(Left, Obj->Left()), t = edge(Top, Obj->Top());
    const double r = edge(Left + Width, Obj->Left() + Obj->Width()), b = edge(Top + Height, Obj->Top() + Obj->Height());
    Obj->SetLeft(l);
    Obj->SetTop(t);
    // Width and height come from the snapped edges and floor at 0, so edges that cross give an
    // empty box rather than a negative one.
    Obj->SetWidth(std::max(0.0, r - l));
    Obj->SetHeight(std::max(0.0, b - t));
    ClampIntoParent(*Obj);
  });
  OnChanged();
  return ok;
}

bool TDesignerWindow::ResizeBand(TRptBand* Band, double Height) {
  if (Band == nullptr || FSettings.Restricted(drDontChangeProperties)) return false;
  TRptReportPage* page = PageOf(Band);
  const bool ok = Change("Resize band", [&] {
    double lowest = 0;  // the band keeps what is in it
    for (int i = 0; i < Band->ObjectCount(); ++i)
      lowest = std::max(lowest, Band->Objects(i)->Top() + Band->Objects(i)->Height());
    // A request of 10.4 for a band whose lowest child ends at 30 rounds to 10 and yields 30,
    // unless kMinBandHeight is larger.
    Band->SetHeight(std::max({kMinBandHeight, lowest, std::round(Height)}));
    if (page != nullptr) {
      // Applied after the maximum, so the printable height wins even over children that reach
      // lower; later bands are then restacked.
      Band->SetHeight(std::min(Band->Height(), PrintableHeight(*page)));
      StackBands(*page);
    }
  });
  SelectObject(Band);
  return ok;
}

bool TDesignerWindow::MoveBand(TRptBand* Band, double Top) {
  if (Band == nullptr || FSettings.Restricted(drDontChangeProperties)) return false;
  TRptReportPage* page = PageOf(Band);
  if (page == nullptr) return false;
  const bool ok = Change("Move band", [&] {
    // The band goes before the first band of its kind whose top is at or
    // below its own new top.
    std::vector<TRptBand*> kind;
    // Same-class bands in print order, without Band itself; if none lies near or below the new
    // top, Band goes last.
    for (TRptBand* b : BandsInPrintOrder(*page))
      if (b != Band && b->ClassName() == Band->ClassName()) kind.push_back(b);
    auto at = std::find_if(kind.begin(), kind.end(),
                           [&](TRptBand* b) { return b->Top() + 4 >= Top; });  // a few pixels of aim
    kind.insert(at, Band);
    // Their tops in the new order, for the stacking to keep it.
    const double base = kind.front()->Top() < Band->Top() ? kind.front()->Top() : Band->Top();
    for (size_t i = 0; i < kind.size(); ++i) kind[i]->SetTop(base + static_cast<double>(i) * 1e-3);
    StackBands(*page);
  });
  SelectObject(Band);
  return ok;
}

bool TDesignerWindow::NudgeSelection(double Dx, double Dy, bool Resize) {
  if (FSettings.Restricted(drDontChangeProperties)) return false;
  const std::vector<TRptComponent*> views = SelectedViews();
  if (views.empty()) return false;
  const bool ok = Change(Resize ? "Resize" : "Nudge", [&] {
    for (TRptComponent* v : views) {
      if (Resize) {
        // Width never drops below 1 but height may reach 0, so a line can shrink to flat and a box
        // never to zero width.
        v->SetWidth(std::max(1.0, v->Width() + Dx));
        v->SetHeight(std::max(0.0, v->Height() + Dy));
      } else {
        v->SetLeft(v->Left() + Dx);
        v->SetTop(v->Top() + Dy);
      }
      ClampIntoParent(*v);
    }
  }, kNudgeMergeId);
  OnChanged();
  return ok;
}

bool TDesignerWindow::AlignSelection(TAlignKind Kind) {
  const std::vector<TRptComponent*> views = SelectedViews();
  // One selected view is not enough to align and makes no step.
  if (views.size() < 2 || FSettings.Restricted(drDontChangeProperties)) return false;
  const bool ok = Change("Align", [&] { AlignObjects(views, Kind); });
  OnChanged();
  return ok;
}

bool TDesignerWindow::SameSizeSelection(TSizeKind Kind) {
  const std::vector<TRptComponent*> views = SelectedViews();
  // As with aligning, at least two views are needed.
  if (views.size() < 2 || FSettings.Restricted(drDontChangeProperties)) return false;
  const bool ok = Change("Same size", [&] { SameSize(views, Kind); });
  OnChanged();
  return ok;
}

bool TDesignerWindow::BringSelectionToFront() {
  const std::vector<TRptComponent*> views = SelectedViews();
  if (views.empty() || FSettings.Restricted(drDontChangeProperties)) return false;
  const bool ok = Change("Bring to front", [&] {
    for (TRptComponent* v : views) BringToFront(*v);
  });
  OnChanged();
  return ok;
}

bool TDesignerWindow::SendSelectionToBack() {
  const std::vector<TRptComponent*> views = SelectedViews();
  if (views.empty() || FSettings.Restricted(drDontChangeProperties)) return false;
  const bool ok = Change("Send to back", [&] {
    // Walked in reverse, so if SendToBack puts each view at the back, the first selected view ends
    // up backmost.
    for (auto it = views.rbegin(); it != views.rend(); ++it) SendToBack(**it);
  });
  OnChanged();
  return ok;
}

// No undo step; the clipboard is replaced only when every view was copied, so a failure keeps the
// old contents.
bool TDesignerWindow::CopySelection() {
  const std::vector<TRptComponent*> views = SelectedViews();
  if (views.empty()) return false;
  std::vector<TClipView> clip;
  const bool ok = RunGuarded([&] {
    for (TRptComponent* v : views) {
      TClipView c;
      c.ClassName = v->ClassName();
      for (const TPropertyRow& row : PropertyRows(*v))
        if (row.Editable && row.Path != "Name") c.Properties.emplace_back(row.Path, PropertyText(row));
      if (auto* pic = dynamic_cast<TRptPictureView*>(v)) c.Picture = pic->Picture();
      clip.push_back(std::move(c));
    }
  });
  if (ok) Clipboard() = std::move(clip);
  return ok;
}

// Deletion runs only after a good copy; if it is then restricted or declined, the copy stays on
// the clipboard and the result is false.
bool TDesignerWindow::CutSelection() { return CopySelection() && DeleteSelected(); }

bool TDesignerWindow::Paste() {
  if (Clipboard().empty() || FSettings.Restricted(drDontInsertObject)) return false;
  // A selected view pastes into its parent band; a selected page or nothing selected gives Select
  // a band.
  TRptBand* band = dynamic_cast<TRptBand*>(FSelected);
  if (band == nullptr && FSelected != nullptr) band = dynamic_cast<TRptBand*>(FSelected->Parent());
  if (band == nullptr) {
    ShowErrorMessage("Select a band");
    return false;
  }
  std::vector<TRptComponent*> pasted;
  const double step = FPageView->GridStep();
  const bool ok = Change("Paste", [&] {
    for (const TClipView& c : Clipboard()) {
      TRptComponent* v = nullptr;
      if (c.ClassName == "TRptMemoView") v = NewView<TRptMemoView>(FReport, *band);
      else if (c.ClassName == "TRptLineView") v = NewView<TRptLineView>(FReport, *band);
      else if (c.ClassName == "TRptShapeView") v = NewView<TRptShapeView>(FReport, *band);
      else if (c.ClassName == "TRptPictureView") v = NewView<TRptPictureView>(FReport, *band);
      else continue;
      std::string base = c.ClassName.substr(4);  // TRptMemoView -> Memo
      base = base.substr(0, base.size() - 4);
      v->SetName(FReport.CreateUniqueName(base));
      // Copied values are applied by matching their path to the new view's rows, so a path the new
      // view lacks is dropped.
      for (const TPropertyRow& row : PropertyRows(*v))
        for (const auto& [path, text] : c.Properties)
          if (path == row.Path) SetPropertyText(row, text, Resolver());
      if (auto* pic = dynamic_cast<TRptPictureView*>(v)) pic->SetPicture(c.Picture);
      // Beside the original when pasted into its band.
      v->SetLeft(v->Left() + step);
      v->SetTop(v->Top() + step);
      ClampIntoParent(*v);
      pasted.push_back(v);
    }
  });
  // Selects the copies only when the whole step succeeded.
  if (ok) SelectObjects(pasted);
  return ok;
}

TRptComponent* TDesignerWindow::DropField(TRptBand* Band, double Left, double Top, const std::string& DataSetName,
                                          const std::string& FieldName) {
  FPropertyEditor->CommitOpenEdit();
  if (Band == nullptr || FSettings.Restricted(drDontInsertObject)) return nullptr;
  TRptDataSet* ds = FReport.FindDataSet(DataSetName);
  // The field's text as DataSetText gives it; ds may be null here.
  const QByteArray nameUtf8 = DataSetText(ds, FieldName).toUtf8();
  const std::string field(nameUtf8.constData(), static_cast<size_t>(nameUtf8.size()));
  TRptComponent* result = nullptr;
  std::vector<TRptComponent*> made;
  const double snap = FPageView->SnapToGrid() ? FPageView->GridStep() : 0;
  // Snapped once here; the caption and a memo bound in the dropped band share these coordinates.
  const double l = Snapped(Left, snap), t = Snapped(Top, snap);
  Change("Insert field", [&] {
    auto bound = [&](TRptBand* Into, double Y) {
      // AddMemo makes a TRptMemoView, so the cast yields that memo.
      auto* memo = dynamic_cast<TRptMemoView*>(
          AddMemo(FReport, Into, l, Y, FieldReferenceText(DataSetName, field), FSettings));
      if (ds != nullptr) memo->SetDataSet(ds);
      else memo->SetDataSetName(DataSetName);
      memo->SetDataField(field);
      return memo;
    };
    if (IsHeaderBand(Band)) {
      // A caption here, and the value in the page's data band below it.
      TRptComponent* caption = AddMemo(FReport, Band, l, t, field, FSettings);
      made.push_back(caption);
      result = caption;
      TRptReportPage* page = PageOf(Band);
      // Only the first master data band in print order gets the bound value; with none, or no
      // page, the caption alone is made and returned.
      for (TRptBand* b : page != nullptr ? BandsInPrintOrder(*page) : std::vector<TRptBand*>())
        if (dynamic_cast<TRptMasterData*>(b) != nullptr) {
          result = bound(b, 0);
          made.push_back(result);
          break;
        }
    } else {
      result = bound(Band, t);
      made.push_back(result);
    }
  });
  // The bound memo leads the selection and the caption follows; if the step failed before any memo
  // was made, result is null and nothing is selected.
  if (result != nullptr) {
    std::vector<TRptComponent*> sel{result};
    for (TRptComponent* o : made)
      if (o != result) sel.push_back(o);
    SelectObjects(sel);
  }
  return result;
}

void TDesignerWindow::EditMemoText(TRptComponent* Obj) {
  FPropertyEditor->CommitOpenEdit();
  auto* memo = dynamic_cast<TRptMemoView*>(Obj);
  if (memo == nullptr || FSettings.Restricted(drDontChangeProperties)) return;
  TExpressionEditor dialog(FReport, this);
  dialog.SetText(memo->GetText());
  // A cancelled dialog leaves the memo unchanged and makes no step.
  if (dialog.exec() != QDialog::Accepted) return;
  const std::string text = dialog.Text();
  Change("Edit text", [&] { memo->SetText(text); });
  OnChanged();
}

void TDesignerWindow::ChooseFont() {
  FPropertyEditor->CommitOpenEdit();
  auto* memo = dynamic_cast<TRptMemoView*>(FSelected);
  if (memo == nullptr || FSettings.Restricted(drDontChangeProperties)) return;
  QFont initial(QString::fromStdString(memo->Font()->Name()));
  // The stored height is negative for a pixel size, so its magnitude is used, and a height of 0
  // gives 1 because QFont needs a positive pixel size.
  initial.setPixelSize(std::max(1, std::abs(memo->Font()->Height())));
  // Style bits 1, 2, 4 and 8 stand for bold, italic, underline and strikeout, the same bits
  // written back below.
  initial.setBold(memo->Font()->Style() & 1u);
  initial.setItalic(memo->Font()->Style() & 2u);
  initial.setUnderline(memo->Font()->Style() & 4u);
  initial.setStrikeOut(memo->Font()->Style() & 8u);
  bool ok = false;
  const QFont f = QFontDialog::getFont(&ok, initial, this, "Font");
  if (!ok) return;
  // The dialog starts from the primary memo, but the chosen font goes to every selected memo, and
  // other views are skipped.
  const std::vector<TRptComponent*> views = SelectedViews();
  Change("Font", [&] {
    for (TRptComponent* v : views)
      if (auto* m = dynamic_cast<TRptMemoView*>(v)) {
        const QByteArray name = f.family().toUtf8();
        m->Font()->SetName(std::string(name.constData(), static_cast<size_t>(name.size())));
        // A font without a pixel size is converted from points: 10 points gives qRound(13.33),
        // which is 13, stored as -13.
        const int px = f.pixelSize() > 0 ? f.pixelSize() : qRound(f.pointSizeF() * 96 / 72);
        m->Font()->SetHeight(-px);
        m->Font()->SetStyle((f.bold() ? 1u : 0u) | (f.italic() ? 2u : 0u) | (f.underline() ? 4u : 0u) |
                            (f.strikeOut() ? 8u : 0u));
      }
  });
  OnChanged();
}

}  // namespace quire
