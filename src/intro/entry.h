// The intro as a host starts it: the one function of the intro that the hosts see. Intro layer.
#pragma once

// The whole program as the machine starts it: the units' load-time state, the picture loader's
// start-up step, then the entry (start-up, scene script, orderly end). Hosts hand this to
// pc::RunProgram.
void IntroMain();
