#pragma once
// The started game, watched so that the front end can give the player the start button back once the
// game has ended. Nothing here ends the game: when the launcher closes first, the game runs on.

#include <sys/types.h>

class PL_GameWatch {
public:
    // Watches a newly started game; an earlier one is no longer watched.
    void Watch(pid_t game);
    bool Watching() const { return m_game > 0; }
    // True once, at the first call after the watched game ended; it is no longer watched then.
    bool Ended();

private:
    pid_t m_game = 0;
};
