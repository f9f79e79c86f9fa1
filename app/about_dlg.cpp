/*
 * Hands the About box's template to ui::Dialog, which does the rest.
 */
#include "app/about_dlg.h"

#include "ui/resources.h"

namespace pelorin {

CAboutDlg::CAboutDlg(QWidget* owner) : ui::Dialog(ui::ProgramResources(), kTemplate, owner) {}

}  // namespace pelorin
