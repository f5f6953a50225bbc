#pragma once
// Administrator rights. The patcher writes only inside the game's folder, which belongs to the player,
// so on this platform it needs no elevation: the check passes and account control does not exist.

bool PL_Security_IsAdmin();
bool PL_Security_IsUacEnabled();
