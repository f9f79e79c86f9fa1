// Names for screen readers. A control with a text of its own is read by it; a list or an edit
// box is named by the label or group box that stands for it in the template. A line whose text
// the program sets (a status line) gets a name of its own and gives its text as its value.
#pragma once

#include <QLabel>
#include <QString>

namespace pelorin::ui {

// A static control whose text the program sets (a status line): its text is its value and the
// name a screen reader speaks; the name the program gives it describes it, and names it while
// it is empty. A class of its own, so that its accessible interface
// is ours and not the plain label's.
class ValueLabel : public QLabel {
  Q_OBJECT

 public:
  ValueLabel(const QString& text, QWidget* parent);
};

struct DialogTemplate;
struct ControlTemplate;

// The text of the label that stands for `control`: a group box around it, else the static text
// just above it (and over it, left to right); empty when there is none. Mnemonics and line
// breaks are taken out.
QString StandingLabelText(const DialogTemplate& dialog, const ControlTemplate& control);

// `label` is described as `name`; a ValueLabel is read by its text, and gives it as its value.
void NameWithTextAsValue(QLabel& label, const QString& name);
// Tells a screen reader that the value of such a line has changed.
void NotifyValueChanged(QLabel& label);

}  // namespace pelorin::ui
