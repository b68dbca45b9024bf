// The program frame: start-up on the console, the music calls, the Escape check, the credits and
// the two orderly ends. Intro layer.
#pragma once

#include <cstdint>
#include <string>

#include "intro/entry.h"

extern uint16_t SoundDevice;        // menu result: 0..14 a device, 255 "No sound"
extern uint16_t PlayStatus;         // PlayModule's status; stays 0 with "No sound"
extern std::string ModuleFileName;  // "korvessa.001"

// The program's entry: start-up, scene script, orderly end.
void ProgramEntry();
// Start-up on the text console: kit, device menu, channel volumes, module name, wait message.
void StartUp();
// Returns unless Escape waits; reads at most one character. On Escape: music off, text mode, the
// abort message, the credits, exit code 2.
void CheckEscape();
// Starts the music right after the noise opener when a device was chosen.
void StartMusic();
// After the opening: a failed music start writes its message and ends the program with exit code 0.
void ExamineStatus();
// A hold: nothing drawn, nothing polled.
void Hold(uint16_t ms);
// Writes the 21 credit lines.
void ShowCredits();
// After the last scene: music off, text mode, credits, exit code 0.
void OrderlyEnd();

// The scene script (script.cpp): the torus preparation, the mode switch and the 45 steps.
void SceneScript();
