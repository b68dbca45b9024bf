// The intro opens files through the emulated PC's DOS.
void Probe() { std::fopen("korvessa.002", "rb"); }
