#pragma once
// The program's own icon, drawn in code, for deployments that bring no "Swarmfix.ico".

#include <wx/icon.h>

wxIcon PL_BuiltInIcon();
