// Of the intro a host sees only its entry, not the program's own headers.
#include "intro/sequencer/program.h"
