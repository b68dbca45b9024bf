// SDL is the real-time host's: its headers are not on the intro's include path.
#include <SDL.h>
