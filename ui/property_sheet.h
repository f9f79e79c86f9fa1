// A modal property sheet: one tab per page, with OK and Cancel below them (no Apply, no Help).
// It is as large as its largest page template, in the pages' font. A page gets its window the
// first time it is shown; leaving a page and OK move its controls into its members; the pages
// hear of OK, and every page that has a window hears when the sheet closes.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

class QPushButton;
class QTabWidget;
class QWidget;

namespace pelorin::ui {

class PropertyPage;

class PropertySheet : public QDialog {
 public:
  // `caption` in UTF-8. The owner is the window the sheet is modal to; `startPage` is the page
  // shown first.
  PropertySheet(std::string caption, QWidget* owner, int startPage = 0);
  ~PropertySheet() override;

  // The pages in tab order; each is owned by the caller and must outlive the sheet's DoModal.
  void AddPage(PropertyPage* page);
  int GetPageCount() const { return static_cast<int>(m_pages.size()); }
  PropertyPage* GetPage(int index) const;

  // Shows the sheet until OK or Cancel: kIdOk or kIdCancel. Escape and the close box are Cancel.
  // When it returns, the pages' windows are gone.
  int DoModal();

  int GetActiveIndex() const { return m_nActive; }
  PropertyPage* GetActivePage() const { return GetPage(m_nActive); }
  // Brings `page` to the front, as a click on its tab does: false when the page that is shown
  // refuses to be left.
  bool SetActivePage(int index);
  bool SetActivePage(PropertyPage* page);

  QTabWidget* GetTabControl() const { return m_pTabs; }
  // The OK (kIdOk) or Cancel (kIdCancel) button, or null.
  QPushButton* GetButton(int id) const;

  // OK: the page in front gives up its controls, every page with a window agrees, and the
  // sheet ends with kIdOk. Cancel (also Escape and the close box) ends it with kIdCancel.
  void accept() override;
  void reject() override;

 protected:
  // Asked once OK has been agreed by every page, or on Cancel, while the pages' windows are
  // still there: false keeps the sheet open (and has said why).
  virtual bool CanClose(int result) {
    (void)result;
    return true;
  }

 private:
  void Build();
  void OnTabChanged(int index);
  void Activate(int index);

  std::string m_caption;
  int m_nStartPage;
  std::vector<PropertyPage*> m_pages;
  std::vector<QWidget*> m_holders;
  QTabWidget* m_pTabs = nullptr;
  QPushButton* m_pOk = nullptr;
  QPushButton* m_pCancel = nullptr;
  int m_nActive = -1;
  bool m_bBuilt = false;
  bool m_bReverting = false;
  int m_nResult = 0;
};

}  // namespace pelorin::ui
