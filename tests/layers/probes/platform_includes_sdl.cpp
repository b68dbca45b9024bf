// SDL is the real-time host's, not the emulated PC's.
#include <SDL.h>
