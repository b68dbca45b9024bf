// The emulated PC asks its host through the host interface, never a host's own headers.
#include "hosts/sdl/sdl_host.h"
