// PNG files through libpng. Host layer, the native part of what the hosts share.
#include "hosts/common/native/png_file.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <memory>

#include "hosts/common/output_file.h"

namespace hosts {
namespace {

// libpng reports errors by longjmp; the message is kept here for the caller.
struct PngErrorText {
  char text[200];
  std::FILE* file = nullptr;
  int writeError = 0;  // errno of a failed write: the system's reason replaces libpng's text
};

void OnPngError(png_structp png, png_const_charp message) {
  auto* error = static_cast<PngErrorText*>(png_get_error_ptr(png));
  std::snprintf(error->text, sizeof error->text, "%s",
                error->writeError != 0 ? std::strerror(error->writeError) : message);
  png_longjmp(png, 1);
}

// The writes libpng asks for, to the stream, keeping the system's reason when one fails.
void WriteToStream(png_structp png, png_bytep data, png_size_t length) {
  auto* error = static_cast<PngErrorText*>(png_get_error_ptr(png));
  errno = 0;
  if (std::fwrite(data, 1, length, error->file) != length) {
    error->writeError = errno != 0 ? errno : EIO;
    png_error(png, "write failed");
  }
}

void FlushStream(png_structp png) {
  auto* error = static_cast<PngErrorText*>(png_get_error_ptr(png));
  errno = 0;
  if (std::fflush(error->file) != 0) {
    error->writeError = errno != 0 ? errno : EIO;
    png_error(png, "flush failed");
  }
}

void OnPngWarning(png_structp, png_const_charp) {}

// The libpng part alone, with no C++ objects alive across its setjmp. Returns false with `error`.
bool Encode(std::FILE* file, const PngPicture& picture, PngErrorText* error) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, error, OnPngError, OnPngWarning);
  if (png == nullptr) {
    std::snprintf(error->text, sizeof error->text, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    if (info == nullptr) std::snprintf(error->text, sizeof error->text, "out of memory");
    png_destroy_write_struct(&png, &info);
    return false;
  }
  error->file = file;
  png_set_write_fn(png, nullptr, WriteToStream, FlushStream);
  const bool indexed = picture.palette != nullptr;
  if (indexed) {
    // Palette pictures gain nothing from row filters; a light deflate keeps thousands of frames
    // quick.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, 1);
  }
  png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width),
               static_cast<png_uint_32>(picture.height), 8,
               indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  if (indexed) {
    png_color colours[256];
    for (int i = 0; i < 256; ++i) {
      colours[i].red = picture.palette[i * 3];
      colours[i].green = picture.palette[i * 3 + 1];
      colours[i].blue = picture.palette[i * 3 + 2];
    }
    png_set_PLTE(png, info, colours, 256);
  }
  if (picture.aspectNum != picture.aspectDen) {
    // Pixels per unit along each axis: a pixel 5 wide to 6 high has 6 to the unit across, 5 down.
    png_set_pHYs(png, info, static_cast<png_uint_32>(picture.aspectDen),
                 static_cast<png_uint_32>(picture.aspectNum), PNG_RESOLUTION_UNKNOWN);
  }
  png_write_info(png, info);
  for (int y = 0; y < picture.height; ++y) {
    png_write_row(png, const_cast<png_bytep>(picture.pixels + y * picture.stride));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

std::string EncodePng(std::FILE* file, const PngPicture& picture) {
  PngErrorText error{};
  if (!Encode(file, picture, &error)) return error.text;
  return {};
}

std::string WritePng(const std::string& path, const PngPicture& picture) {
  std::string failure;
  const std::unique_ptr<OutputFile> output = OutputFile::Create(path, failure);
  if (output == nullptr) return failure;
  std::FILE* file = output->Stream();
  if (file == nullptr) return "cannot write '" + path + "': " + std::strerror(errno);
  failure = EncodePng(file, picture);
  if (!failure.empty()) return "writing '" + path + "' failed: " + failure;
  if (!output->Commit(failure)) return failure;
  return {};
}

}  // namespace hosts
