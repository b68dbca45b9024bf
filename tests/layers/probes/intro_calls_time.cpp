// The intro's time is the emulated PC's.
long Probe() { return static_cast<long>(std::time(nullptr)); }
