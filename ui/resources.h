// The program's resources, compiled in under ":/pelorin/": the resource script pelorin.rc with
// every dialog and menu, and icon N as iconN-SIZE.png in the sizes the desktop asks for.
#pragma once

#include <QIcon>

#include "ui/resource_script.h"

namespace pelorin::ui {

// Parsed once; a script that does not parse stops the program with the fault's place.
const ResourceScript& ProgramResources();

// Group icon `id`, every size there is; a null icon when there is none.
QIcon LoadIcon(int id);

}  // namespace pelorin::ui
