#include "app/form1.h"

namespace fw {

void Form1::PushButton2_Click() {}

}  // namespace fw
