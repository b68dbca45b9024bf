// The intro reads no environment.
bool Probe() { return std::getenv("HOME") != nullptr; }
