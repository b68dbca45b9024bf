// The intro writes text through the emulated PC's console.
void Probe() { std::printf("Please wait while initializing...\n"); }
