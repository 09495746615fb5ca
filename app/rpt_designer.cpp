/*
 * Publishes TRptDesigner's properties to the class registry and makes the object the hook through
 * which reports open their designer. The constructor sets the default font and installs a hook
 * that calls Design, which runs a modal designer window over the report. The destructor clears the
 * hook. InstallReportDialogs separately installs the error display and the password prompt that
 * reports use.
 */
#include "app/rpt_designer.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>

#include "app/designer_window.h"
#include "app/exception_display.h"
#include "platform/class_registry.h"
#include "report/rpt_report.h"

namespace quire {

// The names are taken by position. Each restriction's place in this list gives its bit in the
// Restrictions mask, so changing the order changes the meaning of existing masks.
const TEnumInfo& DesignerRestrictionInfo() {
  static const TEnumInfo info{"TRptDesignerRestriction",
                              {"drDontInsertObject", "drDontDeleteObject", "drDontCreatePage", "drDontDeletePage",
                               "drDontCreateReport", "drDontLoadReport", "drDontSaveReport", "drDontPreviewReport",
                               "drDontEditVariables", "drDontChangeReportOptions", "drDontEditReportData",
                               "drDontShowRecentFiles", "drDontEditReportScript", "drDontEditInternalDatasets",
                               "drDontChangeProperties"}};
  return info;
}

const TClassInfo& TRptDesigner::StaticClassInfo() {
  // Built once, on first use. DefaultFont has no setter, so it is edited through its own nested
  // properties rather than replaced. The last argument of the Enum, Set and Boolean entries is the
  // property's default value.
  static const TClassInfo info =
      TClassBuilder<TRptDesigner, TComponent>("TRptDesigner")
          .String("DefaultScriptLanguage", &TRptDesigner::DefaultScriptLanguage,
                  &TRptDesigner::SetDefaultScriptLanguage)
          .Object("DefaultFont", &TRptDesigner::DefaultFont, nullptr)
          .Float("DefaultLeftMargin", &TRptDesigner::DefaultLeftMargin, &TRptDesigner::SetDefaultLeftMargin)
          .Float("DefaultRightMargin", &TRptDesigner::DefaultRightMargin, &TRptDesigner::SetDefaultRightMargin)
          .Float("DefaultTopMargin", &TRptDesigner::DefaultTopMargin, &TRptDesigner::SetDefaultTopMargin)
          .Float("DefaultBottomMargin", &TRptDesigner::DefaultBottomMargin, &TRptDesigner::SetDefaultBottomMargin)
          .Integer("DefaultPaperSize", &TRptDesigner::DefaultPaperSize, &TRptDesigner::SetDefaultPaperSize)
          .Enum("DefaultOrientation", PrinterOrientationInfo(), &TRptDesigner::DefaultOrientation,
                &TRptDesigner::SetDefaultOrientation, poPortrait)
          .Integer("GradientStart", &TRptDesigner::GradientStart, &TRptDesigner::SetGradientStart)
          .Integer("GradientEnd", &TRptDesigner::GradientEnd, &TRptDesigner::SetGradientEnd)
          .String("TemplatesExt", &TRptDesigner::TemplatesExt, &TRptDesigner::SetTemplatesExt)
          .Set("Restrictions", DesignerRestrictionInfo(), &TRptDesigner::Restrictions,
               &TRptDesigner::SetRestrictions, 0)
          .Boolean("RTLLanguage", &TRptDesigner::RTLLanguage, &TRptDesigner::SetRTLLanguage, false)
          .Boolean("MemoParentFont", &TRptDesigner::MemoParentFont, &TRptDesigner::SetMemoParentFont, false)
          .Build();
  return info;
}

TRptDesigner::TRptDesigner(TComponent* AOwner) : TComponent(AOwner) {
  FDefaultFont.SetName("Arial");
  FDefaultFont.SetHeight(-13);
  FDefaultFont.SetColor(clWindowText);
  FDefaultFont.SetCharset(DEFAULT_CHARSET);
  FDefaultFont.SetStyle(0);
  // The hook captures this, so it must not outlive the object; the destructor clears it for that
  // reason. The hook's third argument is ignored.
  SetRptDesignerHook([this](TRptReport& Report, bool Modal, bool) { Design(Report, Modal); });
}

TRptDesigner::~TRptDesigner() { SetRptDesignerHook(nullptr); }

void TRptDesigner::Design(TRptReport& Report, bool /*Modal*/) {
  // The Modal flag is not used: the window is always run with exec(), with the active window,
  // which may be null, as its parent.
  TDesignerWindow window(Report, *this, QApplication::activeWindow());
  window.exec();
}

void InstallReportDialogs() {
  SetRptErrorDisplay([](const std::string& Text, const std::string& Caption) { ShowErrorMessage(Text, Caption); });
  // If the dialog is cancelled, false is returned and Password is left unchanged. Otherwise
  // Password receives the entered text as UTF-8 bytes.
  SetRptPasswordDialog([](std::string& Password) {
    bool ok = false;
    QString text = QInputDialog::getText(QApplication::activeWindow(), "Password", "Password of the report:",
                                         QLineEdit::Password, QString(), &ok);
    if (!ok) return false;
    QByteArray utf8 = text.toUtf8();
    Password.assign(utf8.constData(), static_cast<size_t>(utf8.size()));
    return true;
  });
}

}  // namespace quire
