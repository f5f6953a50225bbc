#pragma once
// The engine's own settings that no toolkit call reaches: downloads are refused before anything is
// written, responses the engine cannot show are dropped rather than saved, developer tools are off and
// local pages may not read other files. Takes the toolkit's native engine object.

#include <string>

// False when the native object is not an engine this build knows. A refused download is told to log.
bool PL_WebEngine_Harden(void* nativeBackend, void (*log)(const std::string& line));
