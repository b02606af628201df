#pragma once
// The browsing panes (loupe, grid, filmstrip, action bar) plugged into the
// main window's layout; called once before the first window is built.

namespace PaneMakers {
void installBrowsingPanes();
}
