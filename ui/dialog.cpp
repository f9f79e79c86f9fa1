/*
 * Turns a dialog template into a Qt window and routes its commands. Create builds the window once
 * and then runs OnInitDialog; DoModal calls Create first and enters Qt's modal loop only if the
 * dialog has not ended by then. Menu items, controls and Qt's own accept and reject all arrive at
 * the virtual OnCommand. EndDialog stores the result that DoModal returns.
 */
#include "ui/dialog.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QVBoxLayout>

#include "ui/qstring_conversion.h"
#include "ui/services.h"
#include "ui/template_builder.h"

namespace pelorin::ui {
namespace {

Qt::WindowFlags FlagsOf(const DialogTemplate& dialog) {
  // An application window has a taskbar entry of its own; other dialogs belong to their owner.
  Qt::WindowFlags flags = (dialog.exStyles & kWsExAppWindow) != 0 ? Qt::Window : Qt::Dialog;
  // Turns off Qt's default decorations, so that the hints added below decide what the frame shows.
  flags |= Qt::CustomizeWindowHint;
  if ((dialog.styles & kWsCaption) != 0) {
    flags |= Qt::WindowTitleHint;
  }
  if ((dialog.styles & kWsSysMenu) != 0) {
    flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  }
  if ((dialog.styles & kWsMinimizeBox) != 0) {
    flags |= Qt::WindowMinimizeButtonHint;
  }
  if ((dialog.styles & kWsMaximizeBox) != 0) {
    flags |= Qt::WindowMaximizeButtonHint;
  }
  return flags;
}

}  // namespace

Dialog::Dialog(const ResourceScript& resources, int templateId, QWidget* parent)
    : QDialog(parent), m_core(resources, templateId), m_resources(resources) {}

Dialog::~Dialog() = default;

void Dialog::Build() {
  const DialogTemplate& dialog = m_core.Template();
  setWindowFlags(FlagsOf(dialog));
  setWindowTitle(FromUtf8(dialog.caption));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  if (dialog.menu) {
    const MenuTemplate* menu = m_resources.FindMenu(*dialog.menu);
    if (menu == nullptr) {
      qFatal("menu %d of dialog %d is missing", *dialog.menu, dialog.id);
    }
    m_pMenuBar = new QMenuBar(this);
    BuildMenu(*menu, *m_pMenuBar, [this](int id) { OnCommand(id); });
    layout->setMenuBar(m_pMenuBar);
  }
  m_pClient = new QWidget(this);
  // The font is known only once the controls are built, so the menu bar, made earlier, gets it
  // afterwards.
  const QFont font = m_core.Build(*m_pClient, [this](int id) { OnCommand(id); });
  setFont(font);
  if (m_pMenuBar != nullptr) {
    m_pMenuBar->setFont(font);
  }
  layout->addWidget(m_pClient);
  // Without a sizing border the window keeps the template's size.
  if ((dialog.styles & kWsThickFrame) == 0) {
    layout->setSizeConstraint(QLayout::SetFixedSize);
  }
}

bool Dialog::Create() {
  if (!m_bCreated) {
    // Set before the work, so that a nested call, say from OnInitDialog, does not build the window
    // twice.
    m_bCreated = true;
    Build();
    // An OnInitDialog that calls EndDialog counts as failed even if it returns true.
    m_bInitialised = OnInitDialog() && !m_bEnded;
  }
  return m_bInitialised;
}

int Dialog::DoModal() {
  if (!Create()) {
    return m_bEnded ? m_nResult : kIdCancel;
  }
  // Reached when Create succeeded earlier and EndDialog was called before DoModal.
  if (m_bEnded) {
    return m_nResult;
  }
  setModal(true);
  exec();
  return m_nResult;
}

void Dialog::EndDialog(int result) {
  // Stored before done() makes exec() return, as DoModal reads these members and ignores exec()'s
  // value.
  m_bEnded = true;
  m_nResult = result;
  done(result);
}

QAction* Dialog::GetMenuCommand(int id) const {
  if (m_pMenuBar == nullptr) {
    return nullptr;
  }
  for (QAction* popup : m_pMenuBar->actions()) {
    if (popup->menu() == nullptr) {
      continue;
    }
    for (QAction* item : popup->menu()->actions()) {
      // Data that was not set reads as 0, so without the separator test an id of 0 could match a
      // separator.
      if (!item->isSeparator() && item->data().toInt() == id) {
        return item;
      }
    }
  }
  return nullptr;
}

bool Dialog::UpdateData(bool saveAndValidate) {
  return m_core.UpdateData(saveAndValidate,
                           [this](DataExchange& exchange) { DoDataExchange(exchange); });
}

bool Dialog::OnInitDialog() {
  UpdateData(false);
  return true;
}

bool Dialog::OnCommand(int id) {
  if (id == kIdOk) {
    OnOK();
    return true;
  }
  if (id == kIdCancel) {
    OnCancel();
    return true;
  }
  return false;
}

void Dialog::OnOK() {
  // If a control cannot be saved, the dialog stays open.
  if (UpdateData(true)) {
    EndDialog(kIdOk);
  }
}

void Dialog::OnCancel() {
  EndDialog(kIdCancel);
}

// QDialog::reject is not called, so the window closes only if the command's handler ends the
// dialog.
void Dialog::reject() {
  OnCommand(kIdCancel);
}

void Dialog::accept() {
  OnCommand(kIdOk);
}

}  // namespace pelorin::ui
