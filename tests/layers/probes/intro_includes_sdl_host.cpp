// The intro cannot see a host's headers.
#include "hosts/sdl/sdl_host.h"
