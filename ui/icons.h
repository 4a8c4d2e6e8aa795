// The studio's icons, built in from resources/icons/.
#pragma once

#include <QIcon>

class CNode;

QIcon ResourceIcon(const char* pszName);
// Event log row images by kind: 0 information, 1 error, 2 sent frame, 3 received frame.
QIcon EventIcon(int nKind);
// Project tree images by index: 0 driver, 1 driver while monitoring, 2 channel, 3 device, 5 group,
// 7 channel of a network driver.
QIcon TreeIcon(int nImage);
// The project tree image of a node: 0 driver (1 while monitoring), 2 channel (7 of a network driver),
// 3 device, 5 group.
int NodeImage(const CNode* pNode);
