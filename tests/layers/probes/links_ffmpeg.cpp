// FFmpeg is the capture's: a layer below it that calls it does not link.
extern "C" {
#include <libavformat/avformat.h>
}
int main() { return avformat_alloc_context() != nullptr; }
