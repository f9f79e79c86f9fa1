/*
 * Reads the compiled-in resources: the script once, on first use, and an icon's files at each
 * call.
 */
#include "ui/resources.h"

#include <QDir>
#include <QFile>
#include <QtGlobal>

namespace pelorin::ui {

const ResourceScript& ProgramResources() {
  // Later calls return this same object, so pointers from FindDialog and FindMenu stay valid while
  // the program runs.
  static const ResourceScript script = [] {
    QFile file(QStringLiteral(":/pelorin/pelorin.rc"));
    if (!file.open(QIODevice::ReadOnly)) {
      qFatal("the resource script :/pelorin/pelorin.rc is missing");
    }
    const QByteArray text = file.readAll();
    std::string error;
    ResourceScript parsed =
        ResourceScript::Parse(std::string_view(text.constData(), text.size()), error);
    if (!error.empty()) {
      qFatal("pelorin.rc: %s", error.c_str());
    }
    return parsed;
  }();
  return script;
}

QIcon LoadIcon(int id) {
  QIcon icon;
  // The '-' keeps ids apart: icon1-*.png does not match icon12-32.png.
  const QString prefix = QStringLiteral("icon%1-").arg(id);
  const QDir dir(QStringLiteral(":/pelorin"));
  for (const QString& name : dir.entryList({prefix + QStringLiteral("*.png")}, QDir::Files)) {
    icon.addFile(dir.filePath(name));
  }
  return icon;
}

}  // namespace pelorin::ui
