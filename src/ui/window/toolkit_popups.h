#pragma once
// The toolkit's popups and boxes that run a loop of their own inside the window thread's: menus (the
// tray's, a web page's) and message boxes. While one is open, the window thread is inside its loop,
// and the windows under it must stay. Window thread only.

// Closes every menu and message box open now, as Escape would (a question is answered no); their loops
// return once the window thread is back in them. The number closed.
int PL_Toolkit_EndPopups();

// Whether the window thread is inside such a loop (or a modal dialog's) rather than in its main loop.
bool PL_Toolkit_InNestedLoop();
