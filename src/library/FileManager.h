#pragma once
// Showing files and folders in the desktop's file manager: a window on the
// folder around them with the items selected (the freedesktop FileManager1
// interface), or, without one on the session bus, the folder of the first
// item opened the ordinary way.

#include <QStringList>

#include <functional>

namespace FileManager {

// Shows the items, selected; nothing for an empty list.
void showItems(const QStringList& paths);

// Replaces what showItems does for the rest of the process (an empty one
// brings the file manager back): windowless runs and tests open no window.
void setShower(std::function<void(const QStringList&)> shower);

}  // namespace FileManager
