#include "platform/security.h"

bool PL_Security_IsAdmin() { return true; }
bool PL_Security_IsUacEnabled() { return false; }
