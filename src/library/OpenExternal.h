#pragma once
// Open requests from outside (the desktop's Open With, a second launch) that
// arrived before the main window could take them.

#include <QStringList>

namespace ExternalOpen {

// Main thread only.
QStringList& pending();

}  // namespace ExternalOpen
