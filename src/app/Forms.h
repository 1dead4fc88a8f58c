// The five forms of the application, created once at start-up in this order
// and kept until it ends; the main window reaches each dialog through these.
#pragma once

namespace vestra {

class TSDIAppForm;
class TAboutBox;
class TInfoForm;
class TProductForm;
class TAdvancedForm;

extern TSDIAppForm* SDIAppForm;
extern TAboutBox* AboutBox;
extern TInfoForm* InfoForm;
extern TProductForm* ProductForm;
extern TAdvancedForm* AdvancedForm;

// Creates the five forms in order: the main window, the About box, the
// message dialog, Device Selection and Advanced Setup.
void CreateForms();
void DestroyForms();

}  // namespace vestra
