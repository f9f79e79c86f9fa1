// Lays out every dialog template of the program in the font the program picks in this
// process's locale and prints, one line each, every control's place in pixels and whether its
// text fits it. The locale layout test starts it under each locale and compares what it says.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <cstdio>
#include <string>

#include "app/pelorin_app.h"
#include "ui/resources.h"
#include "ui/template_builder.h"

namespace {

void Say(const QString& line) {
  std::fputs(line.toUtf8().constData(), stdout);
  std::fputc('\n', stdout);
}

// The room a control's text needs, and the room it has.
struct Fit {
  QSize needed;
  QSize room;
};

Fit FitOf(QWidget& control, const QString& text) {
  const QFontMetrics metrics(control.font());
  const QStringList lines = text.split(QLatin1Char('\n'));
  int width = 0;
  for (const QString& line : lines) {
    width = std::max(width, metrics.horizontalAdvance(line));
  }
  const QSize needed(width, metrics.height() * static_cast<int>(lines.size()));
  if (auto* label = qobject_cast<QLabel*>(&control)) {
    return {needed, label->contentsRect().size()};
  }
  if (qobject_cast<QCheckBox*>(&control) != nullptr) {
    // The box and its gap come before the text.
    return {QSize(control.sizeHint().width(), needed.height()), control.size()};
  }
  if (qobject_cast<QPushButton*>(&control) != nullptr) {
    const int frame = control.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &control);
    return {needed, control.size() - QSize(2 * frame, 2 * frame)};
  }
  // A group box's title sits in its frame, past the corner.
  const int frame = control.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &control);
  return {QSize(needed.width() + 4 * frame, needed.height()), control.size()};
}

QString TextOf(QWidget& control) {
  if (auto* label = qobject_cast<QLabel*>(&control)) {
    return label->pixmap().isNull() ? label->text() : QString();
  }
  if (auto* button = qobject_cast<QAbstractButton*>(&control)) {
    return button->text().remove(QLatin1Char('&'));
  }
  if (auto* group = qobject_cast<QGroupBox*>(&control)) {
    return group->title();
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  pelorin::PrepareApplication();
  const pelorin::ui::ResourceScript& resources = pelorin::ui::ProgramResources();
  for (const int id : resources.DialogIds()) {
    const pelorin::ui::DialogTemplate& dialog = *resources.FindDialog(id);
    QWidget client;
    const pelorin::ui::BuiltControls built = pelorin::ui::BuildControls(dialog, client, [](int) {});
    const QFontInfo info(built.font);
    // The family's name follows the locale; what it is does not.
    Say(QStringLiteral("family %1 %2").arg(id).arg(info.family()));
    Say(QStringLiteral("font %1 %2pt fixed-pitch %3 base %4x%5")
            .arg(id)
            .arg(info.pointSize())
            .arg(info.fixedPitch() ? 1 : 0)
            .arg(built.units.x)
            .arg(built.units.y));
    Say(QStringLiteral("dialog %1 %2x%3").arg(id).arg(client.width()).arg(client.height()));
    int index = 0;
    for (QObject* child : client.children()) {
      auto* control = qobject_cast<QWidget*>(child);
      if (control == nullptr) {
        continue;
      }
      const QRect place = control->geometry();
      Say(QStringLiteral("control %1 %2 %3 %4,%5 %6x%7")
              .arg(id)
              .arg(index++)
              .arg(QString::fromLatin1(control->metaObject()->className()))
              .arg(place.x())
              .arg(place.y())
              .arg(place.width())
              .arg(place.height()));
      const QString text = TextOf(*control);
      if (text.isEmpty()) {
        continue;
      }
      const Fit fit = FitOf(*control, text);
      const bool whole =
          fit.needed.width() <= fit.room.width() && fit.needed.height() <= fit.room.height();
      Say(QStringLiteral("text %1 %2 needs %3x%4 has %5x%6 \"%7\"")
              .arg(id)
              .arg(whole ? QStringLiteral("whole") : QStringLiteral("cut"))
              .arg(fit.needed.width())
              .arg(fit.needed.height())
              .arg(fit.room.width())
              .arg(fit.room.height())
              .arg(QString(text).replace(QLatin1Char('\n'), QStringLiteral("\\n"))));
    }
  }
  return 0;
}
