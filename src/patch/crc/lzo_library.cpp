#include "patch/crc/lzo_library.h"

#include <lzo/lzoconf.h>

bool PL_LzoLibrary_Ready() {
    static const bool ready = lzo_init() == LZO_E_OK;
    return ready;
}
