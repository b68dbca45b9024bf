// The platform's own pieces are not the intro's.
#include "platform/internal.h"
