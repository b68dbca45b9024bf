// The program as the machine starts it. Intro layer.
#include "intro/display/display.h"
#include "intro/sequencer/program.h"

namespace {
// The globals of the program frame as the program image holds them at load.
void ResetProgramState() {
  SoundDevice = 0;
  PlayStatus = 0;
  ModuleFileName.clear();
}
}  // namespace

void ProgramEntry() {
  StartUp();
  OrderlyEnd();
}

void IntroMain() {
  ResetProgramState();
  ResetDisplayState();
  ProgramEntry();
}
