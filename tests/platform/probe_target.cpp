// A library that is only ever found beside the library that loads it.
extern "C" __attribute__((visibility("default"))) int qx_probe_target_answer() { return 4711; }
