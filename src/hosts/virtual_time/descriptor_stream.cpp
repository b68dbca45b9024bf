// The muxer's byte stream over a descriptor: pread, pwrite and fstat behind FFmpeg's callbacks.
// Host layer.
#include "hosts/virtual_time/descriptor_stream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace hosts::vt {
namespace {

int WriteToFile(void* opaque, uint8_t* data, int size) {
  auto& io = *static_cast<FileIo*>(opaque);
  if (io.error != 0) return io.error;
  int done = 0;
  while (done < size) {
    const ssize_t written =
        pwrite(io.fd, data + done, static_cast<size_t>(size - done), io.position);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // No progress without an error code cannot be retried into success either.
      io.error = AVERROR(written < 0 ? errno : EIO);
      return io.error;
    }
    done += static_cast<int>(written);  // a short write goes on from where it stopped
    io.position += written;
  }
  return size;
}

int ReadFromFile(void* opaque, uint8_t* data, int size) {
  auto& io = *static_cast<FileIo*>(opaque);
  for (;;) {
    const ssize_t got = pread(io.fd, data, static_cast<size_t>(size), io.position);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return AVERROR(errno);
    if (got == 0) return AVERROR_EOF;
    io.position += got;
    return static_cast<int>(got);
  }
}

int64_t SeekInFile(void* opaque, int64_t offset, int whence) {
  auto& io = *static_cast<FileIo*>(opaque);
  whence &= ~AVSEEK_FORCE;
  int64_t base = 0;
  if (whence == SEEK_CUR) {
    base = io.position;
  } else if (whence == SEEK_END || whence == AVSEEK_SIZE) {
    struct stat status {};
    if (fstat(io.fd, &status) != 0) return AVERROR(errno);
    if (whence == AVSEEK_SIZE) return status.st_size;  // the size, the position unmoved
    base = status.st_size;
  } else if (whence != SEEK_SET) {
    return AVERROR(EINVAL);
  }
  if (offset < -base) return AVERROR(EINVAL);
  io.position = base + offset;
  return io.position;
}

// A stream's buffer: large enough that a scaled frame's packet takes few calls.
constexpr int kIoBufferBytes = 256 * 1024;

}  // namespace

IoContextPtr MakeFileStream(FileIo& io, bool writing) {
  auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
  if (buffer == nullptr) return nullptr;
  AVIOContext* context = avio_alloc_context(buffer, kIoBufferBytes, writing ? 1 : 0, &io,
                                            writing ? nullptr : ReadFromFile,
                                            writing ? WriteToFile : nullptr, SeekInFile);
  if (context == nullptr) {
    av_free(buffer);
    return nullptr;
  }
  // The Matroska muxer marks a flush point after every cluster, a frame's worth here; a full
  // buffer between writes keeps that from costing a system call a frame, as FFmpeg's own file
  // output does.
  context->min_packet_size = kIoBufferBytes;
  return IoContextPtr(context);
}

int OpenOwnOutput(AVFormatContext* format, AVIOContext** stream, const char* url, int flags,
                  AVDictionary** /*options*/) {
  const auto* own = static_cast<const FileIo*>(format->opaque);
  if (own == nullptr || (flags & AVIO_FLAG_WRITE) != 0 || url == nullptr ||
      format->url == nullptr || std::strcmp(url, format->url) != 0) {
    return AVERROR(EPERM);
  }
  auto io = std::make_unique<FileIo>();
  io->fd = own->fd;
  IoContextPtr reading = MakeFileStream(*io, false);
  if (reading == nullptr) return AVERROR(ENOMEM);
  io.release();  // owned by the stream from now on, freed in CloseOwnOutput
  *stream = reading.release();
  return 0;
}

int CloseOwnOutput(AVFormatContext* /*format*/, AVIOContext* stream) {
  if (stream == nullptr) return 0;
  const std::unique_ptr<FileIo> io(static_cast<FileIo*>(stream->opaque));
  IoContextPtr closing(stream);
  return 0;
}

}  // namespace hosts::vt
