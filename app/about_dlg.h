// The About box: the icon, the version line and an OK button.
#pragma once

#include "ui/dialog.h"

namespace pelorin {

class CAboutDlg : public ui::Dialog {
 public:
  static constexpr int kTemplate = 100;
  explicit CAboutDlg(QWidget* owner);
};

}  // namespace pelorin
