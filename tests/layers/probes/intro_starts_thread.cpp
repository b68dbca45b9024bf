// The intro has one thread of control.
void Probe() {
  std::thread([] {}).join();
}
