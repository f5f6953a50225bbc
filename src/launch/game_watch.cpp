#include "launch/game_watch.h"

#include "platform/process.h"

void PL_GameWatch::Watch(pid_t game) {
    if (m_game > 0) {
        PL_Process_HasEnded(m_game);  // reaped when it has already ended; forgotten otherwise
    }
    m_game = game;
}

bool PL_GameWatch::Ended() {
    if (m_game <= 0 || !PL_Process_HasEnded(m_game)) {
        return false;
    }
    m_game = 0;
    return true;
}
