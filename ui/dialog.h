// A dialog built from a template of the resource script: its controls placed by dialog units,
// its menu, a command table, data exchange and the modal loop. The program's windows derive
// from it and override the handlers they need, as dialog classes do on Windows.
#pragma once

#include <QDialog>

#include "ui/data_exchange.h"
#include "ui/dialog_units.h"
#include "ui/resource_script.h"
#include "ui/template_window.h"

class QAction;
class QMenuBar;

namespace pelorin::ui {

class Dialog : public QDialog {
 public:
  Dialog(const ResourceScript& resources, int templateId, QWidget* parent = nullptr);
  ~Dialog() override;

  // Builds the window, runs OnInitDialog, shows it and runs it modally. The result is the one
  // EndDialog was given, or kIdCancel when the initialisation ended the dialog.
  int DoModal();
  // Builds the window and runs OnInitDialog without showing it; false when the initialisation
  // ended the dialog. DoModal calls it when it has not run yet.
  bool Create();
  void EndDialog(int result);

  QWidget* GetDlgItem(int id) const { return m_core.GetDlgItem(id); }
  // The control as the kind the window expects; a template mismatch stops the program.
  template <class T>
  T* GetDlgItemAs(int id) const {
    return m_core.GetDlgItemAs<T>(id);
  }
  // The menu item of a command, or null.
  QAction* GetMenuCommand(int id) const;
  QMenuBar* GetMenuBar() const { return m_pMenuBar; }
  // The widget that holds the controls: the client area, below the menu bar.
  QWidget* GetClient() const { return m_pClient; }
  const DialogTemplate& Template() const { return m_core.Template(); }
  const BaseUnits& Units() const { return m_core.Units(); }

  // Members into the controls (false), or controls into the members (true). False when a
  // control could not be saved.
  bool UpdateData(bool saveAndValidate = true);

  // The handler of a command or control id; false when the window has none.
  virtual bool OnCommand(int id);

 protected:
  // Runs once the controls exist, before the window shows. The base moves the members into
  // the controls. False ends the dialog at once: it is never shown.
  virtual bool OnInitDialog();
  virtual void DoDataExchange(DataExchange& exchange) { (void)exchange; }
  // IDOK: controls into members, then the dialog ends with IDOK.
  virtual void OnOK();
  // IDCANCEL, the Escape key and the close box.
  virtual void OnCancel();

  void reject() override;
  void accept() override;

 private:
  void Build();

  TemplateWindow m_core;
  const ResourceScript& m_resources;
  QMenuBar* m_pMenuBar = nullptr;
  QWidget* m_pClient = nullptr;
  bool m_bCreated = false;
  bool m_bInitialised = false;
  bool m_bEnded = false;
  int m_nResult = 0;
};

}  // namespace pelorin::ui
