#include "app/form1.h"

namespace fw {

void Form1::PushButton6_Click() {}

}  // namespace fw
