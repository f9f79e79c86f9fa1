/*
 * Moves one value per call between a variable and the control that a callback finds by id,
 * converting text between CP932 and QString. A failure is only recorded, so later calls still run
 * and the caller asks for the outcome at the end. The direction is fixed for the life of the
 * object.
 */
#include "ui/data_exchange.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

#include "ui/qstring_conversion.h"

namespace pelorin::ui {

void DataExchange::Fail(int id) {
  // After failures at controls 5 and 9 the id stays 5.
  if (m_bSucceeded) {
    m_nFailedControl = id;
  }
  m_bSucceeded = false;
}

void DataExchange::Text(int id, std::string& value) {
  QWidget* control = m_findControl(id);
  if (control == nullptr) {
    return Fail(id);
  }
  auto* label = qobject_cast<QLabel*>(control);
  auto* edit = qobject_cast<QLineEdit*>(control);
  auto* button = qobject_cast<QAbstractButton*>(control);
  if (!m_bSaveAndValidate) {
    const QString text = FromCp932(value);
    if (label != nullptr) {
      label->setText(text);
    } else if (edit != nullptr) {
      edit->setText(text);
    } else if (button != nullptr) {
      button->setText(text);
    }
    return;
  }
  const QString text = label != nullptr    ? label->text()
                       : edit != nullptr   ? edit->text()
                       : button != nullptr ? button->text()
                                           : QString();
  if (std::optional<std::string> bytes = ToCp932(text)) {
    value = std::move(*bytes);
  } else {
    Fail(id);
  }
}

void DataExchange::Check(int id, int& value) {
  auto* box = qobject_cast<QCheckBox*>(m_findControl(id));
  // Null stands for a missing control as well as for one of another kind.
  if (box == nullptr) {
    return Fail(id);
  }
  if (m_bSaveAndValidate) {
    value = box->isChecked() ? 1 : 0;
  } else {
    // As BM_SETCHECK: any non-zero value checks the box.
    box->setChecked(value != 0);
  }
}

}  // namespace pelorin::ui
