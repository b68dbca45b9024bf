// The music player library is the music kit's.
#include <libopenmpt/libopenmpt.hpp>
