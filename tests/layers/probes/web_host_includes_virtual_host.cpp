// The web host builds on what the hosts share, never on another host's code.
#include "hosts/virtual_time/virtual_host.h"
