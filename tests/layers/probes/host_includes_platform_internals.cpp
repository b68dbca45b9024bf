// The platform's internals are its own: a host reaches the machine through the host interface.
#include "platform/internal.h"
