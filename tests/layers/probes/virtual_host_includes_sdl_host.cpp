// A host sees no other host's headers: what two hosts need lives in hosts/common.
#include "hosts/sdl/sdl_host.h"
