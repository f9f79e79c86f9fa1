// One page of a property sheet, built from a dialog template whose caption is the page's tab.
// The page object outlives its window: the controls are created the first time the page is
// shown and destroyed when the sheet closes, so a page the user never opened runs none of its
// handlers and its members hold exactly what they were given.
#pragma once

#include <QPointer>

#include "ui/data_exchange.h"
#include "ui/resource_script.h"
#include "ui/template_window.h"

class QWidget;

namespace pelorin::ui {

class PropertySheet;

class PropertyPage {
 public:
  PropertyPage(const ResourceScript& resources, int templateId);
  virtual ~PropertyPage();
  PropertyPage(const PropertyPage&) = delete;
  PropertyPage& operator=(const PropertyPage&) = delete;

  const DialogTemplate& Template() const { return m_core.Template(); }
  // The window that holds the page's controls; null until the page is first shown and again
  // once the sheet has closed.
  QWidget* Window() const { return m_pWindow; }
  QWidget* GetDlgItem(int id) const;
  // The control as the kind the page expects; a template mismatch, or a page without its
  // window, stops the program.
  template <class T>
  T* GetDlgItemAs(int id) const {
    return m_core.GetDlgItemAs<T>(id);
  }
  // The sheet the page was added to, or null.
  PropertySheet* GetParentSheet() const { return m_pSheet; }

  // Members into the controls (false), or controls into the members (true). False when a
  // control could not be saved; its member keeps its value.
  bool UpdateData(bool saveAndValidate = true);

  // The handler of a control's command; false when the page has none.
  virtual bool OnCommand(int id);

 protected:
  // Runs once the controls exist, before the page shows. The base moves the members into the
  // controls.
  virtual bool OnInitDialog();
  virtual void DoDataExchange(DataExchange& exchange) { (void)exchange; }
  // The page is shown again after another one: the base moves the members into the controls.
  virtual bool OnSetActive();
  // The user leaves the page, or presses OK while on it: the base moves the controls into the
  // members. False keeps the user on the page; the page has said why.
  virtual bool OnKillActive();
  // OK was pressed and every page has given its controls up: false keeps the sheet open, and
  // the page has said why.
  virtual bool OnApply() { return true; }
  // The sheet is closing (OK or Cancel) and the window is about to go; its controls are still
  // there.
  virtual void OnDestroy() {}

 private:
  friend class PropertySheet;
  // Builds the controls inside `holder` and runs OnInitDialog.
  void CreatePageWindow(QWidget& holder);
  // Runs OnDestroy and releases the window; nothing when there is none.
  void DestroyPageWindow();

  TemplateWindow m_core;
  PropertySheet* m_pSheet = nullptr;
  QPointer<QWidget> m_pWindow;
};

}  // namespace pelorin::ui
