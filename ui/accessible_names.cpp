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

// A label with its text as the value: what the line says is read as the line's value, under a
// name that does not change.
class TextAsValue : public QAccessibleWidget {
 public:
  explicit TextAsValue(QLabel* label) : QAccessibleWidget(label, QAccessible::StaticText) {}
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) {
      return static_cast<QLabel*>(widget())->text();
    }
    return QAccessibleWidget::text(t);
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
  QAccessibleValueChangeEvent event(&label, label.text());
  QAccessible::updateAccessibility(&event);
}

}  // namespace pelorin::ui
