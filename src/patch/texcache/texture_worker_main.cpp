// swarmfix-texture-worker: converts the JPEG XR images sent on its standard input into DDS images
// (texture_worker.h); started by the texture cache builder, never by hand.
#include "patch/texcache/texture_worker.h"

int main() { return PL_TextureWorker_Serve(); }
