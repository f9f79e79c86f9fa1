// Data exchange between a window's members and its controls (DoDataExchange): text members
// hold the program's CP932 bytes, check boxes 0 or 1. With save set, controls go into the
// members; otherwise members into the controls.
#pragma once

#include <functional>
#include <string>

class QWidget;

namespace pelorin::ui {

class DataExchange {
 public:
  DataExchange(std::function<QWidget*(int)> findControl, bool saveAndValidate)
      : m_findControl(std::move(findControl)), m_bSaveAndValidate(saveAndValidate) {}

  bool Saving() const { return m_bSaveAndValidate; }
  // False once a control could not be saved (a text CP932 cannot spell); its member stays.
  bool Succeeded() const { return m_bSucceeded; }
  // The id of the first control that could not be saved, or -1.
  int FailedControl() const { return m_nFailedControl; }

  // DDX_Text: a static, an edit box or a button's text.
  void Text(int id, std::string& value);
  // DDX_Check: an automatic check box.
  void Check(int id, int& value);

 private:
  void Fail(int id);

  std::function<QWidget*(int)> m_findControl;
  bool m_bSaveAndValidate;
  bool m_bSucceeded = true;
  int m_nFailedControl = -1;
};

}  // namespace pelorin::ui
