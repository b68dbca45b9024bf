// The host interface belongs to the hosts: the intro reaches the machine through the platform.
#include "platform/host.h"
