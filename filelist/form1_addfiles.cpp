#include "app/form1.h"

namespace fw {

void Form1::PushButton1_Click() {}

}  // namespace fw
