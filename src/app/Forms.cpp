/*
 * Creates the application's five forms and deletes them again, keeping them in global pointers
 * that are null before CreateForms and after DestroyForms. Widgets need a running QApplication, so
 * both calls belong within its lifetime.
 */
#include "app/Forms.h"

#include <QApplication>

#include "app/MainWindow.h"
#include "app/ToolPictures.h"
#include "setups/AdvancedForm.h"
#include "setups/ProductForm.h"
#include "ui/AboutBox.h"
#include "ui/ErrorReport.h"
#include "ui/InfoForm.h"
#include "ui/MaskEdit.h"

namespace vestra {

TSDIAppForm* SDIAppForm = nullptr;
TAboutBox* AboutBox = nullptr;
TInfoForm* InfoForm = nullptr;
TProductForm* ProductForm = nullptr;
TAdvancedForm* AdvancedForm = nullptr;

void CreateForms() {
  QApplication::setWindowIcon(ApplicationIcon());
  SDIAppForm = new TSDIAppForm;
  AboutBox = new TAboutBox;
  InfoForm = new TInfoForm;
  ProductForm = new TProductForm;
  AdvancedForm = new TAdvancedForm;
  // A field's invalid-input error shows as the standard error report shows
  // every error.
  TMaskEdit::SetInvalidInputReporter([](const QString& message) { TErrorReport::Show(message); });
}

void DestroyForms() {
  // Taken away first, so that no field reports an error while the forms are being deleted.
  TMaskEdit::SetInvalidInputReporter(nullptr);
  // Deleted in the reverse of the order of creation, the main window last.
  delete AdvancedForm;
  delete ProductForm;
  delete InfoForm;
  delete AboutBox;
  delete SDIAppForm;
  SDIAppForm = nullptr;
  AboutBox = nullptr;
  InfoForm = nullptr;
  ProductForm = nullptr;
  AdvancedForm = nullptr;
}

}  // namespace vestra
