// A host that declares one of the intro's globals itself and reads it does not link: the intro's
// programs export nothing but the entry. The menu's answer comes from the platform
// (pc::MenuAnswer).
#include <cstdint>

#include "intro/entry.h"
#include "platform/machine.h"

extern uint16_t SoundDevice;

int main() { return pc::RunProgram(IntroMain) + SoundDevice; }
