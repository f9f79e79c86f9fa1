#include "ui/property_sheet.h"

#include <QBoxLayout>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <algorithm>

#include "ui/dialog_units.h"
#include "ui/property_page.h"
#include "ui/qstring_conversion.h"
#include "ui/services.h"
#include "ui/ui_texts.h"

namespace pelorin::ui {
namespace {

// The sheet's own frame, in dialog units of the pages' font: the margin around the tabs, the
// gap above the buttons and between them, and the size of a button, as a Windows property
// sheet lays them out.
constexpr int kMargin = 7;
constexpr int kButtonGap = 4;
constexpr int kButtonWidth = 50;
constexpr int kButtonHeight = 14;

QSize PageSize(const DialogTemplate& page) {
  const BaseUnits units = BaseUnitsOf(DialogFont(page.fontFace, page.fontPointSize));
  return QSize(DluToPixelsX(page.rect.width, units), DluToPixelsY(page.rect.height, units));
}

// What the Tab key reaches on a page, in the template's order.
std::vector<QWidget*> TabStops(QWidget& window) {
  std::vector<QWidget*> stops;
  for (QWidget* child : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if ((child->focusPolicy() & Qt::TabFocus) != 0) {
      stops.push_back(child);
    }
  }
  return stops;
}

}  // namespace

PropertySheet::PropertySheet(std::string caption, QWidget* owner, int startPage)
    : QDialog(owner), m_caption(std::move(caption)), m_nStartPage(startPage) {}

PropertySheet::~PropertySheet() = default;

void PropertySheet::AddPage(PropertyPage* page) {
  page->m_pSheet = this;
  m_pages.push_back(page);
}

PropertyPage* PropertySheet::GetPage(int index) const {
  return index >= 0 && index < GetPageCount() ? m_pages[static_cast<std::size_t>(index)] : nullptr;
}

QPushButton* PropertySheet::GetButton(int id) const {
  return id == kIdOk ? m_pOk : id == kIdCancel ? m_pCancel : nullptr;
}

void PropertySheet::Build() {
  if (m_pTabs != nullptr) {
    return;  // shown before: the frame stays, the pages' windows are made anew
  }
  // The frame takes the first page's font, as the pages' templates all give one.
  const DialogTemplate& first = m_pages.front()->Template();
  const QFont font = DialogFont(first.fontFace, first.fontPointSize);
  const BaseUnits units = BaseUnitsOf(font);
  setFont(font);
  setWindowTitle(FromUtf8(m_caption));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

  // Every tab is as large as the largest page, whether or not that page has been shown.
  QSize pageArea;
  for (const PropertyPage* page : m_pages) {
    pageArea = pageArea.expandedTo(PageSize(page->Template()));
  }
  m_pTabs = new QTabWidget(this);
  m_pTabs->setFont(font);
  for (const PropertyPage* page : m_pages) {
    auto* holder = new QWidget;
    holder->setFixedSize(pageArea);
    m_pTabs->addTab(holder, FromUtf8(page->Template().caption));  // the tabs own the holders
    m_holders.push_back(holder);
  }
  connect(m_pTabs, &QTabWidget::currentChanged, this, [this](int index) { OnTabChanged(index); });

  const QSize buttonSize(DluToPixelsX(kButtonWidth, units), DluToPixelsY(kButtonHeight, units));
  m_pOk = new QPushButton(FromUtf8(texts::kOk), this);
  m_pCancel = new QPushButton(FromUtf8(texts::kCancel), this);
  for (QPushButton* button : {m_pOk, m_pCancel}) {
    button->setFixedSize(buttonSize);
    button->setAutoDefault(true);
  }
  m_pOk->setDefault(true);  // Enter anywhere on a page is OK
  connect(m_pOk, &QPushButton::clicked, this, [this] { accept(); });
  connect(m_pCancel, &QPushButton::clicked, this, [this] { reject(); });

  auto* layout = new QVBoxLayout(this);
  const int marginX = DluToPixelsX(kMargin, units);
  const int marginY = DluToPixelsY(kMargin, units);
  layout->setContentsMargins(marginX, marginY, marginX, marginY);
  layout->setSpacing(marginY);
  layout->addWidget(m_pTabs);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(DluToPixelsX(kButtonGap, units));
  buttons->addStretch(1);
  buttons->addWidget(m_pOk);
  buttons->addWidget(m_pCancel);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

int PropertySheet::DoModal() {
  if (m_pages.empty()) {
    return kIdCancel;
  }
  Build();
  const int start = std::clamp(m_nStartPage, 0, GetPageCount() - 1);
  m_pTabs->setCurrentIndex(start);
  Activate(start);
  m_bBuilt = true;
  // The platform's choice of focus: the page's first control that takes it.
  if (const std::vector<QWidget*> stops = TabStops(*GetActivePage()->Window()); !stops.empty()) {
    stops.front()->setFocus(Qt::OtherFocusReason);
  }

  m_nResult = kIdCancel;
  setModal(true);
  exec();
  for (PropertyPage* page : m_pages) {
    page->DestroyPageWindow();
  }
  m_bBuilt = false;
  m_nActive = -1;
  return m_nResult;
}

bool PropertySheet::SetActivePage(int index) {
  if (GetPage(index) == nullptr || m_pTabs == nullptr) {
    return false;
  }
  m_pTabs->setCurrentIndex(index);
  return m_nActive == index;
}

bool PropertySheet::SetActivePage(PropertyPage* page) {
  const auto it = std::find(m_pages.begin(), m_pages.end(), page);
  return it != m_pages.end() && SetActivePage(static_cast<int>(it - m_pages.begin()));
}

void PropertySheet::OnTabChanged(int index) {
  if (!m_bBuilt || m_bReverting || index == m_nActive) {
    return;
  }
  PropertyPage* leaving = GetActivePage();
  if (leaving != nullptr && !leaving->OnKillActive()) {
    // The tab bar has moved on already: it goes back to the page that stays.
    m_bReverting = true;
    m_pTabs->setCurrentIndex(m_nActive);
    m_bReverting = false;
    return;
  }
  Activate(index);
}

void PropertySheet::Activate(int index) {
  m_nActive = index;
  PropertyPage* page = GetActivePage();
  if (page->Window() != nullptr) {
    page->OnSetActive();
  } else {
    page->CreatePageWindow(*m_holders[static_cast<std::size_t>(index)]);
    // Tab goes from the tabs through the page's controls to OK and Cancel, however late the
    // page's controls were made.
    QWidget* previous = m_pTabs;
    for (QWidget* stop : TabStops(*page->Window())) {
      setTabOrder(previous, stop);
      previous = stop;
    }
    setTabOrder(previous, m_pOk);
    setTabOrder(m_pOk, m_pCancel);
  }
  // The keyboard focus was on the page just left (Ctrl+Tab from one of its controls): it goes
  // to the new page's first control, not into a page that is hidden now.
  QWidget* focus = focusWidget();
  const bool onOtherPage = focus != nullptr && focus != m_pTabs && m_pTabs->isAncestorOf(focus) &&
                           !page->Window()->isAncestorOf(focus) &&
                           !m_pTabs->tabBar()->isAncestorOf(focus);
  if (m_bBuilt && (focus == nullptr || onOtherPage || !focus->isVisible())) {
    if (const std::vector<QWidget*> stops = TabStops(*page->Window()); !stops.empty()) {
      stops.front()->setFocus(Qt::TabFocusReason);
    }
  }
}

void PropertySheet::accept() {
  PropertyPage* active = GetActivePage();
  if (active == nullptr || !active->OnKillActive()) {
    return;
  }
  for (PropertyPage* page : m_pages) {
    if (page->Window() != nullptr && !page->OnApply()) {
      if (GetActivePage() != page) {
        SetActivePage(page);
      }
      return;
    }
  }
  if (!CanClose(kIdOk)) {
    return;
  }
  m_nResult = kIdOk;
  done(kIdOk);
}

void PropertySheet::reject() {
  if (!CanClose(kIdCancel)) {
    return;
  }
  m_nResult = kIdCancel;
  done(kIdCancel);
}

}  // namespace pelorin::ui
