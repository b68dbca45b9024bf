// The program as the machine starts it: the units' load-time state, the picture loader's start-up
// step, then the entry. Intro layer.
#include "intro/display/display.h"
#include "intro/display/primitives.h"
#include "intro/effects/noise.h"
#include "intro/pictures/gif.h"
#include "intro/pictures/transitions.h"
#include "intro/sequencer/program.h"
#include "intro/torus/torus.h"

namespace {

// The globals of every unit as the program image holds them when it is loaded: zero.
void LoadProgramImage() {
  SoundDevice = 0;
  PlayStatus = 0;
  ModuleFileName.clear();
  ScreenBuffer = nullptr;
  ResetDisplayState();
  ResetGifState();
  ResetTransitionsState();
  ResetTorusState();
  ResetEffectsState();
}

}  // namespace

void ProgramEntry() {
  StartUp();
  SceneScript();
  OrderlyEnd();
}

void IntroMain() {
  LoadProgramImage();
  InitGifLoader();  // the picture loader's start-up step runs before the program's entry
  ProgramEntry();
}
