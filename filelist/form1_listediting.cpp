#include "app/form1.h"

namespace fw {

void Form1::ListView1_MouseDown(Qt::MouseButton, Qt::KeyboardModifiers, QPoint) {}
void Form1::ListView1_ItemClick(QTreeWidgetItem*) {}
void Form1::ListView1_MouseMove(Qt::MouseButtons, Qt::KeyboardModifiers, QPoint) {}
void Form1::ListView1_MouseUp(Qt::MouseButton, Qt::KeyboardModifiers, QPoint) {}
void Form1::ListView1_KeyDown(int, Qt::KeyboardModifiers) {}
void Form1::ListView1_DblClick() {}
void Form1::PushButton5_Click() {}

}  // namespace fw
