#pragma once

#include <QIcon>
#include <QPixmap>
#include <array>

namespace fw {

// The sizes in pixels at which the program's icon is drawn.
inline constexpr std::array<int, 4> kProgramIconSizes = {32, 48, 128, 256};

// The program's own icon, drawn at each of kProgramIconSizes.
QIcon ProgramIcon();

// The icon drawn at `size` x `size` pixels.
QPixmap ProgramIconPixmap(int size);

}  // namespace fw
