#include "ui/template_builder.h"

#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <algorithm>
#include <vector>

#include "ui/accessible_names.h"
#include "ui/qstring_conversion.h"
#include "ui/report_view.h"
#include "ui/resources.h"

namespace pelorin::ui {
namespace {

// An icon control shows the icon at the desktop's standard icon size, whatever its template
// size, as a Windows icon control does.
QWidget* MakeIcon(const ControlTemplate& control, QWidget& client) {
  auto* label = new QLabel(&client);
  const int size = client.style()->pixelMetric(QStyle::PM_LargeIconSize);
  label->setPixmap(LoadIcon(std::stoi(control.text)).pixmap(size, size));
  label->setFixedSize(size, size);
  return label;
}

QWidget* MakeControl(const ControlTemplate& control, QWidget& client,
                     const std::function<void(int)>& onCommand) {
  const QString text = FromUtf8(control.text);
  switch (control.kind) {
    case ControlKind::kStatic: {
      // A static with an id is one the program writes to.
      auto* label =
          control.id != kIdStatic ? new ValueLabel(text, &client) : new QLabel(text, &client);
      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      label->setWordWrap(true);
      label->setTextFormat(Qt::PlainText);
      if ((control.styles & kSsSunken) != 0) {
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setLineWidth(1);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        label->setWordWrap(false);
      }
      return label;
    }
    case ControlKind::kPushButton:
    case ControlKind::kDefPushButton: {
      auto* button = new QPushButton(text, &client);
      const int id = control.id;
      QObject::connect(button, &QPushButton::clicked, &client, [onCommand, id] { onCommand(id); });
      return button;
    }
    case ControlKind::kCheckBox: {
      auto* box = new QCheckBox(text, &client);
      const int id = control.id;
      QObject::connect(box, &QCheckBox::clicked, &client, [onCommand, id] { onCommand(id); });
      return box;
    }
    case ControlKind::kEdit: {
      auto* edit = new QLineEdit(text, &client);
      edit->setFrame((control.styles & kWsBorder) != 0);
      return edit;
    }
    case ControlKind::kGroupBox:
      return new QGroupBox(text, &client);
    case ControlKind::kIcon:
      return MakeIcon(control, client);
    case ControlKind::kListView: {
      auto* view = new ReportView(&client, (control.styles & kLvsSingleSel) != 0);
      if ((control.styles & kWsBorder) == 0) {
        view->setFrameShape(QFrame::NoFrame);
      }
      return view;
    }
  }
  return nullptr;
}

// The controls of a resizable dialog follow its size by their DLSZ_ styles: each keeps its
// template place, shifted or stretched by how much the client area has grown beyond the
// template's size.
class Follower : public QObject {
 public:
  Follower(QWidget& client, QSize base) : QObject(&client), m_client(client), m_base(base) {
    client.installEventFilter(this);
  }
  void Add(QWidget* widget, std::uint32_t styles) {
    m_controls.push_back({widget, widget->geometry(), styles});
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &m_client && event->type() == QEvent::Resize) {
      const QSize grown = m_client.size() - m_base;
      for (const Followed& c : m_controls) {
        QRect place = c.place;
        if ((c.styles & kDlszMoveX) != 0) {
          place.translate(grown.width(), 0);
        } else if ((c.styles & kDlszSizeX) != 0) {
          place.setWidth(place.width() + grown.width());
        }
        if ((c.styles & kDlszMoveY) != 0) {
          place.translate(0, grown.height());
        } else if ((c.styles & kDlszSizeY) != 0) {
          place.setHeight(place.height() + grown.height());
        }
        c.widget->setGeometry(place);
      }
    }
    return false;
  }

 private:
  struct Followed {
    QWidget* widget;
    QRect place;
    std::uint32_t styles;
  };
  QWidget& m_client;
  QSize m_base;
  std::vector<Followed> m_controls;
};

constexpr std::uint32_t kFollows = kDlszSizeX | kDlszSizeY | kDlszMoveX | kDlszMoveY;

}  // namespace

BuiltControls BuildControls(const DialogTemplate& dialog, QWidget& client,
                            const std::function<void(int)>& onCommand) {
  BuiltControls built;
  built.font = DialogFont(dialog.fontFace, dialog.fontPointSize);
  client.setFont(built.font);
  built.units = BaseUnitsOf(built.font);
  const QSize size(DluToPixelsX(dialog.rect.width, built.units),
                   DluToPixelsY(dialog.rect.height, built.units));
  // A sizing border lets the user make the dialog larger, never smaller than its template.
  const bool resizable = (dialog.styles & kWsThickFrame) != 0;
  Follower* follower = nullptr;
  if (resizable) {
    client.setMinimumSize(size);
    client.resize(size);
    follower = new Follower(client, size);
  } else {
    client.setFixedSize(size);
  }

  bool haveDefault = false;
  for (const ControlTemplate& control : dialog.controls) {
    QWidget* widget = MakeControl(control, client, onCommand);
    const QRect rect = DluToPixels(control.rect, built.units);
    if (control.kind == ControlKind::kIcon) {
      widget->move(rect.topLeft());
    } else if (control.kind == ControlKind::kCheckBox) {
      // Qt draws a larger box, and a wider gap before the text, than the 13 + 3 pixels a
      // template's check box was sized for: the box grows to the right, into the room the
      // templates leave beside their check boxes, rather than lose the end of its text.
      const int room = client.width() - rect.x();
      widget->setGeometry(rect.x(), rect.y(),
                          std::max(rect.width(), std::min(widget->sizeHint().width(), room)),
                          rect.height());
    } else {
      widget->setGeometry(rect);
    }
    if ((control.styles & kWsDisabled) != 0) {
      widget->setEnabled(false);
    }
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
      // The first default button of the template is the one Enter presses; a focused button
      // takes its place while it has the focus.
      button->setAutoDefault(true);
      if (control.kind == ControlKind::kDefPushButton && !haveDefault) {
        button->setDefault(true);
        haveDefault = true;
      }
    }
    // A list or an edit box has no text of its own to be read by.
    if (control.kind == ControlKind::kListView || control.kind == ControlKind::kEdit) {
      if (const QString label = StandingLabelText(dialog, control); !label.isEmpty()) {
        widget->setAccessibleName(label);
      }
    }
    if (follower != nullptr && (control.styles & kFollows) != 0) {
      follower->Add(widget, control.styles);
    }
    if (control.id != kIdStatic) {
      built.byId.emplace(control.id, widget);
    }
  }
  return built;
}

void BuildMenu(const MenuTemplate& menu, QMenuBar& bar, const std::function<void(int)>& onCommand) {
  for (const MenuItem& popup : menu.popups) {
    QMenu* sub = bar.addMenu(FromUtf8(popup.text));
    for (const MenuItem& item : popup.items) {
      if (item.separator) {
        sub->addSeparator();
        continue;
      }
      QAction* action = sub->addAction(FromUtf8(item.text));
      const int id = item.command;
      action->setData(id);
      if (!item.shortcut.empty()) {
        action->setShortcut(QKeySequence(FromUtf8(item.shortcut), QKeySequence::PortableText));
        // The key works in the window that holds the menu, not only while the menu is open.
        action->setShortcutContext(Qt::WindowShortcut);
        if (QWidget* window = bar.parentWidget()) {
          window->addAction(action);
        }
      }
      QObject::connect(action, &QAction::triggered, &bar, [onCommand, id] { onCommand(id); });
    }
  }
}

}  // namespace pelorin::ui
