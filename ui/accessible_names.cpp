#include "ui/accessible_names.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <optional>

#include "ui/resource_script.h"

namespace pelorin::ui {
namespace {

// How far above a control its label may end, in dialog units.
constexpr int kLabelGap = 6;

QString Plain(const std::string& text) {
  QString plain = QString::fromStdString(text);
  plain.replace(QStringLiteral("\n"), QStringLiteral(" "));
  plain.remove(QLatin1Char('&'));
  return plain.trimmed();
}

bool Contains(const DluRect& outer, const DluRect& inner) {
  return inner.x >= outer.x && inner.y >= outer.y &&
         inner.x + inner.width <= outer.x + outer.width &&
         inner.y + inner.height <= outer.y + outer.height;
}

bool OverlapsHorizontally(const DluRect& a, const DluRect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width;
}

// A line the program writes to: what it says is its value, and also its name, which is what a
// screen reader speaks (the desktop's accessibility bus carries no text value). The name the
// program gave the line ("ステータス") is the description, and the name while the line is empty.
class TextAsValue : public QAccessibleWidget {
 public:
  explicit TextAsValue(QLabel* label) : QAccessibleWidget(label, QAccessible::StaticText) {}
  QString text(QAccessible::Text t) const override {
    const QString said = static_cast<QLabel*>(widget())->text();
    switch (t) {
      case QAccessible::Value:
        return said;
      case QAccessible::Name:
        return said.isEmpty() ? widget()->accessibleName() : said;
      case QAccessible::Description:
        return said.isEmpty() ? QAccessibleWidget::text(t) : widget()->accessibleName();
      default:
        return QAccessibleWidget::text(t);
    }
  }
};

QAccessibleInterface* TextAsValueFactory(const QString& className, QObject* object) {
  auto* label = qobject_cast<ValueLabel*>(object);
  if (label != nullptr &&
      className == QLatin1StringView(ValueLabel::staticMetaObject.className())) {
    return new TextAsValue(label);
  }
  return nullptr;
}

}  // namespace

QString StandingLabelText(const DialogTemplate& dialog, const ControlTemplate& control) {
  std::optional<const ControlTemplate*> best;
  int bestGap = kLabelGap + 1;
  for (const ControlTemplate& other : dialog.controls) {
    if (&other == &control || other.text.empty()) {
      continue;
    }
    if (other.kind == ControlKind::kGroupBox && Contains(other.rect, control.rect)) {
      return Plain(other.text);
    }
    if (other.kind != ControlKind::kStatic || other.id != kIdStatic) {
      continue;
    }
    const int gap = control.rect.y - (other.rect.y + other.rect.height);
    if (gap >= 0 && gap < bestGap && OverlapsHorizontally(other.rect, control.rect)) {
      best = &other;
      bestGap = gap;
    }
  }
  return best ? Plain((*best)->text) : QString();
}

ValueLabel::ValueLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  // Before anything asks for the label's interface, which is then kept: once, as a factory
  // installed is kept.
  QAccessible::installFactory(&TextAsValueFactory);
}

void NameWithTextAsValue(QLabel& label, const QString& name) {
  label.setAccessibleName(name);
}

void NotifyValueChanged(QLabel& label) {
  QAccessibleValueChangeEvent value(&label, label.text());
  QAccessible::updateAccessibility(&value);
  // The name is the text: a screen reader that follows the line hears the new one.
  QAccessibleEvent name(&label, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&name);
}

}  // namespace pelorin::ui
