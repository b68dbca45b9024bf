// The muxer's byte stream over the output file's descriptor, so that FFmpeg writes, seeks and
// reads back through calls of ours and never opens a path itself. Host layer.
#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstdint>
#include <memory>

namespace hosts::vt {

// The muxer's bytes go to the output file's descriptor through callbacks of ours, so that FFmpeg
// never opens a path by name: FFmpeg 5.1 has no protocol over a descriptor, and "pipe:" cannot
// seek back, which the Matroska cues and the MP4 index need. Each stream keeps its own position
// and uses pread/pwrite, so a second stream over the same descriptor does not move the first.
struct FileIo {
  int fd = -1;
  int64_t position = 0;
  int error = 0;  // the first failed write or seek, an AVERROR; FFmpeg is told too
};

// Frees a stream made by MakeFileStream with its buffer.
struct IoContextFree {
  void operator()(AVIOContext* context) const {
    av_freep(&context->buffer);  // FFmpeg may have replaced the buffer given; this is its own
    avio_context_free(&context);
  }
};
using IoContextPtr = std::unique_ptr<AVIOContext, IoContextFree>;

// A seekable stream over `io`, for writing or for reading. Null when out of memory.
IoContextPtr MakeFileStream(FileIo& io, bool writing);

// The muxer may open again only the file it writes, and only for reading (the MP4 muxer's second
// pass, which moves the data to make room for the index at the front); anything else, by whatever
// name, is refused, so that FFmpeg never opens a path. The reading stream has a position of its
// own. For AVFormatContext::io_open, with the format's opaque pointing at the FileIo it writes.
int OpenOwnOutput(AVFormatContext* format, AVIOContext** stream, const char* url, int flags,
                  AVDictionary** options);
// For AVFormatContext::io_close2: closes a stream OpenOwnOutput opened.
int CloseOwnOutput(AVFormatContext* format, AVIOContext* stream);

}  // namespace hosts::vt
