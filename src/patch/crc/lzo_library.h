#pragma once
// The LZO library must be initialised once per process before any call; this does so on first use.

// False when the library refuses to initialise (built for another configuration).
bool PL_LzoLibrary_Ready();
