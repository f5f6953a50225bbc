// A module for the in-memory loading test: one function the test calls once the module is loaded.
extern "C" __attribute__((visibility("default"))) int PL_Probe_Answer(int question) { return question * 2; }
