#pragma once

#include <QIcon>

namespace fw {

// The program's own icon, drawn at 32, 48, 128 and 256 pixels.
QIcon ProgramIcon();

}  // namespace fw
