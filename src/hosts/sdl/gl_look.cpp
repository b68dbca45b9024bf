// The monitor's look through OpenGL: the tables as textures read with texelFetch (no filtering,
// highp), a first pass that works out each source row's light along its scan lines, and a second
// that lays the lines' profiles, the glow and the mask over the window, in the same order of
// steps as the CPU's plain form (CrtRenderer::RenderRowsPlain), so that the two agree to within
// a rounding of the light. Host layer.
#include "hosts/sdl/gl_look.h"

// The prototypes only give the entry points' types; every call goes through a pointer that SDL
// loads, and the program links no GL library.
#define GL_GLEXT_PROTOTYPES 1
#include <SDL_opengl.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace hosts::sdl {
namespace {

// Every table is a 2D texture of rows of this many texels (a picture 2,880 columns wide holds
// more taps than a 1D texture of the smallest GL limit could).
constexpr int kTableWidth = 1024;
// The window's frames are 0xAARRGGBB: blue in byte 0, green 1, red 2; the fourth byte is opaque.
constexpr CrtTables::Channels kWindowChannels{2, 1, 0, 255};

constexpr const char* kVertexShader = R"(#version 330 core
// One triangle over the whole viewport.
void main() {
  vec2 corner = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
  gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
)";

constexpr const char* kTableFunctions = R"(
precision highp float;
precision highp int;
ivec2 At(int i) { return ivec2(i & 1023, i >> 10); }
float FetchF(sampler2D t, int i) { return texelFetch(t, At(i), 0).r; }
vec4 Fetch4(sampler2D t, int i) { return texelFetch(t, At(i), 0); }
int FetchI(isampler2D t, int i) { return texelFetch(t, At(i), 0).r; }
uint FetchU(usampler2D t, int i) { return texelFetch(t, At(i), 0).r; }
)";

// The light of source row gl_FragCoord.y along its scan lines at picture column gl_FragCoord.x:
// the column's taps over the source pixels' light (the lut through the tube's curve).
constexpr const char* kLinesShader = R"(
uniform highp usampler2D source;
uniform sampler2D palette;
uniform isampler2D columnFirst;
uniform sampler2D columnWeights;
uniform int columnTaps;
out vec4 light;
void main() {
  int x = int(gl_FragCoord.x);
  int row = int(gl_FragCoord.y);
  int first = FetchI(columnFirst, x);
  vec4 h = vec4(0.0);
  for (int j = 0; j < columnTaps; ++j) {
    int index = int(texelFetch(source, ivec2(first + j, row), 0).r);
    h += FetchF(columnWeights, x * columnTaps + j) * texelFetch(palette, ivec2(index, 0), 0);
  }
  light = h;
}
)";

// A frame pixel: the scan lines' profiles, the glow, the mask, the sRGB curve; the bars black.
// Light is kept in the frame's byte order (blue, green, red, fill), as the tables have it.
constexpr const char* kLookShader = R"(
uniform sampler2D lines;
uniform sampler2D glow;
uniform isampler2D rowFirst;
uniform sampler2D rowA;
uniform sampler2D rowB;
uniform isampler2D glowRow;
uniform sampler2D glowRowWeight;
uniform isampler2D glowColumn;
uniform sampler2D glowColumnWeight;
uniform sampler2D maskA;
uniform sampler2D maskB;
uniform sampler2D rowMaskA;
uniform sampler2D rowMaskB;
uniform usampler2D encode;
uniform ivec4 picture;
uniform int frameHeight;
uniform int rowTaps;
uniform int scanLines;
uniform int sourceHeight;
uniform float glowFraction;
uniform float maskBase;
uniform bool maskDrawn;
out vec4 colour;
void main() {
  int px = int(gl_FragCoord.x) - picture.x;
  int py = frameHeight - 1 - int(gl_FragCoord.y) - picture.y;
  if (px < 0 || py < 0 || px >= picture.z || py >= picture.w) {
    colour = vec4(0.0, 0.0, 0.0, 1.0);
    return;
  }
  int first = FetchI(rowFirst, py);
  vec4 light = vec4(0.0);
  for (int t = 0; t < rowTaps; ++t) {
    int row = (first + t) * sourceHeight / scanLines;
    vec4 h = texelFetch(lines, ivec2(px, row), 0);
    float a = FetchF(rowA, py * rowTaps + t);
    float b = FetchF(rowB, py * rowTaps + t);
    light += h * (a + b * h);
  }
  int gy = FetchI(glowRow, py);
  float wy = FetchF(glowRowWeight, py);
  int gx = FetchI(glowColumn, px);
  float wx = FetchF(glowColumnWeight, px);
  vec4 left = texelFetch(glow, ivec2(gx, gy), 0) * (1.0 - wy) +
              texelFetch(glow, ivec2(gx, gy + 1), 0) * wy;
  vec4 right = texelFetch(glow, ivec2(gx + 1, gy), 0) * (1.0 - wy) +
               texelFetch(glow, ivec2(gx + 1, gy + 1), 0) * wy;
  light = light * (1.0 - glowFraction) + (left * (1.0 - wx) + right * wx);
  if (maskDrawn) {
    light *= maskBase + FetchF(rowMaskA, py) * Fetch4(maskA, px) +
             FetchF(rowMaskB, py) * Fetch4(maskB, px);
  }
  light = clamp(light, 0.0, 1.0);
  ivec4 index = ivec4(light * 4095.0 + 0.5);
  vec3 bytes = vec3(float(FetchU(encode, index.x)), float(FetchU(encode, index.y)),
                    float(FetchU(encode, index.z)));
  colour = vec4(bytes.z, bytes.y, bytes.x, 255.0) / 255.0;
}
)";

// The host's line over the picture, copied texel for texel.
constexpr const char* kOverlayShader = R"(
uniform sampler2D overlay;
uniform ivec4 place;
out vec4 colour;
void main() {
  ivec2 at = ivec2(int(gl_FragCoord.x) - place.x, place.w - 1 - (int(gl_FragCoord.y) - place.y));
  colour = texelFetch(overlay, at, 0);
}
)";

}  // namespace

// The GL entry points the look uses, from SDL_GL_GetProcAddress (the program links no GL library).
#define KORVESSA_GL_FUNCTIONS(F) \
  F(GetString)                   \
  F(GetError)                    \
  F(Viewport)                    \
  F(Disable)                     \
  F(PixelStorei)                 \
  F(ReadPixels)                  \
  F(GenTextures)                 \
  F(DeleteTextures)              \
  F(BindTexture)                 \
  F(TexImage2D)                  \
  F(TexParameteri)               \
  F(ActiveTexture)               \
  F(CreateShader)                \
  F(ShaderSource)                \
  F(CompileShader)               \
  F(GetShaderiv)                 \
  F(GetShaderInfoLog)            \
  F(DeleteShader)                \
  F(CreateProgram)               \
  F(AttachShader)                \
  F(LinkProgram)                 \
  F(GetProgramiv)                \
  F(GetProgramInfoLog)           \
  F(DeleteProgram)               \
  F(UseProgram)                  \
  F(GetUniformLocation)          \
  F(Uniform1i)                   \
  F(Uniform1f)                   \
  F(Uniform4i)                   \
  F(GenVertexArrays)             \
  F(BindVertexArray)             \
  F(DeleteVertexArrays)          \
  F(DrawArrays)                  \
  F(GenFramebuffers)             \
  F(BindFramebuffer)             \
  F(FramebufferTexture2D)        \
  F(CheckFramebufferStatus)      \
  F(DeleteFramebuffers)

struct GlLook::Gl {
#define KORVESSA_GL_MEMBER(name) decltype(&::gl##name) name = nullptr;
  KORVESSA_GL_FUNCTIONS(KORVESSA_GL_MEMBER)
#undef KORVESSA_GL_MEMBER
  // False with the missing entry in `error`.
  bool Load(std::string& error) {
#define KORVESSA_GL_LOAD(name)                                                \
  name = reinterpret_cast<decltype(name)>(SDL_GL_GetProcAddress("gl" #name)); \
  if (name == nullptr) {                                                      \
    error = "the OpenGL library has no gl" #name;                             \
    return false;                                                             \
  }
    KORVESSA_GL_FUNCTIONS(KORVESSA_GL_LOAD)
#undef KORVESSA_GL_LOAD
    return true;
  }
};

bool IsSoftwareGlRenderer(const std::string& renderer) {
  for (const char* soft : {"llvmpipe", "softpipe", "SwiftShader", "Software Rasterizer", "SWR"}) {
    if (renderer.find(soft) != std::string::npos) return true;
  }
  return false;
}

void SetGlAttributes() {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
}

std::string ProbeGlRenderer(std::string& error) {
  SetGlAttributes();
  SDL_Window* window =
      SDL_CreateWindow("Korvessa", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 16, 16,
                       SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  std::string renderer;
  SDL_GLContext context = window != nullptr ? SDL_GL_CreateContext(window) : nullptr;
  SDL_GL_ResetAttributes();
  if (context == nullptr) {
    error = std::string("no OpenGL 3.3 core context: ") + SDL_GetError();
  } else {
    // Its name alone: no shader is compiled for a look that may not be shown.
    const auto getString =
        reinterpret_cast<decltype(&::glGetString)>(SDL_GL_GetProcAddress("glGetString"));
    const auto* name =
        getString != nullptr ? reinterpret_cast<const char*>(getString(GL_RENDERER)) : nullptr;
    if (name != nullptr) renderer = name;
    SDL_GL_DeleteContext(context);
  }
  if (window != nullptr) SDL_DestroyWindow(window);
  return renderer;
}

GlLook::GlLook() = default;

GlLook::~GlLook() {
  if (context_ == nullptr) return;
  SDL_GL_MakeCurrent(window_, context_);
  DeleteObjects();
  SDL_GL_DeleteContext(context_);
}

void GlLook::DeleteObjects() {
  if (!gl_) return;
  for (unsigned* program : {&linesProgram_, &lookProgram_, &overlayProgram_}) {
    if (*program != 0) gl_->DeleteProgram(*program);
    *program = 0;
  }
  for (unsigned* texture : {&source_,        &palette_,        &glowTexture_,
                            &lines_,         &overlayTexture_, &columnFirst_,
                            &columnWeights_, &glowColumn_,     &glowColumnWeight_,
                            &maskA_,         &maskB_,          &rowFirst_,
                            &rowA_,          &rowB_,           &glowRow_,
                            &glowRowWeight_, &rowMaskA_,       &rowMaskB_,
                            &encode_,        &offscreenColour_}) {
    if (*texture != 0) gl_->DeleteTextures(1, texture);
    *texture = 0;
  }
  for (unsigned* framebuffer : {&linesFramebuffer_, &offscreen_}) {
    if (*framebuffer != 0) gl_->DeleteFramebuffers(1, framebuffer);
    *framebuffer = 0;
  }
  if (vertexArray_ != 0) gl_->DeleteVertexArrays(1, &vertexArray_);
  vertexArray_ = 0;
}

void GlLook::MakeTexture(unsigned& texture) {
  if (texture == 0) gl_->GenTextures(1, &texture);
  gl_->ActiveTexture(GL_TEXTURE0);
  gl_->BindTexture(GL_TEXTURE_2D, texture);
  gl_->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl_->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  gl_->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl_->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

bool GlLook::Open(SDL_Window* window, std::string& error) {
  window_ = window;
  SetGlAttributes();
  context_ = SDL_GL_CreateContext(window);
  SDL_GL_ResetAttributes();  // SDL's own renderers find the attributes as they were
  if (context_ == nullptr) {
    error = std::string("no OpenGL 3.3 core context: ") + SDL_GetError();
    return false;
  }
  if (SDL_GL_MakeCurrent(window, context_) != 0) {
    error = std::string("the OpenGL context cannot be made current: ") + SDL_GetError();
    return false;
  }
  gl_ = std::make_unique<Gl>();
  if (!gl_->Load(error)) return false;
  const auto* name = reinterpret_cast<const char*>(gl_->GetString(GL_RENDERER));
  renderer_ = name != nullptr ? name : "";
  // Vertical sync where the display has it; the picture's pace is the program's either way.
  SDL_GL_SetSwapInterval(1);
  gl_->Disable(GL_DITHER);
  gl_->Disable(GL_BLEND);

  auto compile = [&](unsigned type, const std::string& text, unsigned& shader) {
    shader = gl_->CreateShader(type);
    const char* source = text.c_str();
    gl_->ShaderSource(shader, 1, &source, nullptr);
    gl_->CompileShader(shader);
    int ok = 0;
    gl_->GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != 0) return true;
    char log[1024] = {};
    gl_->GetShaderInfoLog(shader, sizeof log - 1, nullptr, log);
    error = std::string("the look's shader does not compile: ") + log;
    std::replace(error.begin(), error.end(), '\n', ' ');
    return false;
  };
  auto link = [&](const char* fragmentText, unsigned& program) {
    unsigned vertex = 0, fragment = 0;
    const bool compiled =
        compile(GL_VERTEX_SHADER, kVertexShader, vertex) &&
        compile(GL_FRAGMENT_SHADER,
                std::string("#version 330 core\n") + kTableFunctions + fragmentText, fragment);
    if (compiled) {
      program = gl_->CreateProgram();
      gl_->AttachShader(program, vertex);
      gl_->AttachShader(program, fragment);
      gl_->LinkProgram(program);
    }
    if (vertex != 0) gl_->DeleteShader(vertex);
    if (fragment != 0) gl_->DeleteShader(fragment);
    if (!compiled) return false;
    int ok = 0;
    gl_->GetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok != 0) return true;
    char log[1024] = {};
    gl_->GetProgramInfoLog(program, sizeof log - 1, nullptr, log);
    error = std::string("the look's shaders do not link: ") + log;
    std::replace(error.begin(), error.end(), '\n', ' ');
    return false;
  };
  if (!link(kLinesShader, linesProgram_) || !link(kLookShader, lookProgram_) ||
      !link(kOverlayShader, overlayProgram_)) {
    return false;
  }
  // Each sampler on a unit of its own, for good.
  auto units = [&](unsigned program, std::initializer_list<const char*> names) {
    gl_->UseProgram(program);
    int unit = 0;
    for (const char* sampler : names) {
      gl_->Uniform1i(gl_->GetUniformLocation(program, sampler), unit++);
    }
  };
  units(linesProgram_, {"source", "palette", "columnFirst", "columnWeights"});
  units(lookProgram_,
        {"lines", "glow", "rowFirst", "rowA", "rowB", "glowRow", "glowRowWeight", "glowColumn",
         "glowColumnWeight", "maskA", "maskB", "rowMaskA", "rowMaskB", "encode"});
  units(overlayProgram_, {"overlay"});
  gl_->GenVertexArrays(1, &vertexArray_);
  gl_->BindVertexArray(vertexArray_);
  if (gl_->GetError() != GL_NO_ERROR) {
    error = "OpenGL failed while the look was being set up";
    return false;
  }
  return true;
}

PictureRect GlLook::PictureIn(int width, int height) { return FitPicture(width, height, 1, 1); }

void GlLook::UploadPicture(const uint8_t* indices, int width, int height,
                           const uint32_t argb[256]) {
  if (!gl_) return;
  const size_t size = static_cast<size_t>(width) * height;
  const bool sameSize = width == sourceWidth_ && height == sourceHeight_;
  if (sameSize && std::memcmp(indices_.data(), indices, size) == 0 &&
      std::memcmp(argb_.data(), argb, 256 * 4) == 0) {
    return;
  }
  if (!sameSize) tables_.reset();  // the tables follow the picture's size
  sourceWidth_ = width;
  sourceHeight_ = height;
  indices_.assign(indices, indices + size);
  argb_.assign(argb, argb + 256);
  MakeTexture(source_);
  gl_->PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl_->TexImage2D(GL_TEXTURE_2D, 0, GL_R8UI, width, height, 0, GL_RED_INTEGER, GL_UNSIGNED_BYTE,
                  indices_.data());
  linesReady_ = false;
  glowReady_ = false;
}

void GlLook::PrepareTables(int frameWidth, int frameHeight) {
  if (tables_ && tables_->FrameWidth() == frameWidth && tables_->FrameHeight() == frameHeight) {
    return;
  }
  tables_ = std::make_unique<CrtTables>(MonitorModel{}, sourceWidth_, sourceHeight_, frameWidth,
                                        frameHeight, 1, 1, kWindowChannels, true);
  glowRenderer_ = std::make_unique<CrtRenderer>(*tables_);
  linesReady_ = false;
  glowReady_ = false;
  gl_->PixelStorei(GL_UNPACK_ALIGNMENT, 4);
  // A table of `count` values of `components` each, in rows of kTableWidth texels.
  auto upload = [&](unsigned& texture, const void* data, size_t count, int components, bool integer,
                    bool bytes) {
    const auto texels = static_cast<int>(count / components);
    const int rows = std::max(1, (texels + kTableWidth - 1) / kTableWidth);
    const size_t padded = static_cast<size_t>(rows) * kTableWidth * components;
    const size_t elementSize = bytes ? 1 : 4;
    std::vector<uint8_t> buffer(padded * elementSize, 0);
    std::memcpy(buffer.data(), data, count * elementSize);
    MakeTexture(texture);
    if (bytes) {
      gl_->PixelStorei(GL_UNPACK_ALIGNMENT, 1);
      gl_->TexImage2D(GL_TEXTURE_2D, 0, GL_R8UI, kTableWidth, rows, 0, GL_RED_INTEGER,
                      GL_UNSIGNED_BYTE, buffer.data());
      gl_->PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    } else if (integer) {
      gl_->TexImage2D(GL_TEXTURE_2D, 0, GL_R32I, kTableWidth, rows, 0, GL_RED_INTEGER, GL_INT,
                      buffer.data());
    } else {
      gl_->TexImage2D(GL_TEXTURE_2D, 0, components == 4 ? GL_RGBA32F : GL_R32F, kTableWidth, rows,
                      0, components == 4 ? GL_RGBA : GL_RED, GL_FLOAT, buffer.data());
    }
  };
  auto floats = [&](unsigned& texture, const std::vector<float>& table, int components = 1) {
    upload(texture, table.data(), table.size(), components, false, false);
  };
  auto ints = [&](unsigned& texture, const std::vector<int>& table) {
    upload(texture, table.data(), table.size(), 1, true, false);
  };
  const CrtTables& t = *tables_;
  ints(columnFirst_, t.ColumnFirst());
  floats(columnWeights_, t.ColumnWeights());
  ints(glowColumn_, t.GlowColumn());
  floats(glowColumnWeight_, t.GlowColumnWeight());
  ints(rowFirst_, t.RowFirst());
  floats(rowA_, t.RowA());
  floats(rowB_, t.RowB());
  ints(glowRow_, t.GlowRow());
  floats(glowRowWeight_, t.GlowRowWeight());
  // Without the mask its tables are one zero each; the shader does not read them then.
  const std::vector<float> none(4, 0.0f);
  floats(maskA_, t.MaskDrawn() ? t.MaskA() : none, 4);
  floats(maskB_, t.MaskDrawn() ? t.MaskB() : none, 4);
  floats(rowMaskA_, t.MaskDrawn() ? t.RowMaskA() : none);
  floats(rowMaskB_, t.MaskDrawn() ? t.RowMaskB() : none);
  upload(encode_, t.Encode(), CrtTables::kEncodeSize, 1, false, true);

  // The lines' texture: a source row's light at every picture column.
  const PictureRect& p = t.Picture();
  MakeTexture(lines_);
  gl_->TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, p.width, sourceHeight_, 0, GL_RGBA, GL_FLOAT,
                  nullptr);
  if (linesFramebuffer_ == 0) gl_->GenFramebuffers(1, &linesFramebuffer_);
  gl_->BindFramebuffer(GL_FRAMEBUFFER, linesFramebuffer_);
  gl_->FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, lines_, 0);
  gl_->BindFramebuffer(GL_FRAMEBUFFER, 0);
}

void GlLook::PrepareLines() {
  const CrtTables& t = *tables_;
  if (!glowReady_) {
    glowRenderer_->ComputeGlow(indices_.data(), sourceWidth_, argb_.data(), glowCells_);
    MakeTexture(glowTexture_);
    gl_->PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl_->TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, CrtTables::kGlowCellsAcross,
                    CrtTables::kGlowCellsDown, 0, GL_RGBA, GL_FLOAT, glowCells_.cells.data());
    glowReady_ = true;
  }
  if (linesReady_) return;
  // The palette as light, four channels in the frame's byte order.
  std::array<float, 256 * 4> palette{};
  for (int i = 0; i < 256; ++i) {
    for (int c = 0; c < 4; ++c) palette[i * 4 + c] = t.Tube()[(argb_[i] >> (8 * c)) & 0xFF];
  }
  MakeTexture(palette_);
  gl_->TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, 256, 1, 0, GL_RGBA, GL_FLOAT, palette.data());

  gl_->BindFramebuffer(GL_FRAMEBUFFER, linesFramebuffer_);
  gl_->Viewport(0, 0, t.Picture().width, sourceHeight_);
  gl_->UseProgram(linesProgram_);
  gl_->Uniform1i(gl_->GetUniformLocation(linesProgram_, "columnTaps"), t.ColumnTaps());
  const unsigned textures[] = {source_, palette_, columnFirst_, columnWeights_};
  for (int unit = 0; unit < 4; ++unit) {
    gl_->ActiveTexture(GL_TEXTURE0 + unit);
    gl_->BindTexture(GL_TEXTURE_2D, textures[unit]);
  }
  gl_->DrawArrays(GL_TRIANGLES, 0, 3);
  linesReady_ = true;
}

void GlLook::DrawLook(unsigned framebuffer, int width, int height) {
  if (!tables_ && sourceWidth_ == 0) {
    // Nothing uploaded yet: a black picture of the graphics mode's size.
    const std::vector<uint8_t> black(size_t{320} * 200, 0);
    const std::vector<uint32_t> colours(256, 0xFF000000u);
    UploadPicture(black.data(), 320, 200, colours.data());
  }
  PrepareTables(width, height);
  PrepareLines();
  const CrtTables& t = *tables_;
  const PictureRect& p = t.Picture();
  gl_->BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  gl_->Viewport(0, 0, width, height);
  const unsigned program = lookProgram_;
  gl_->UseProgram(program);
  auto location = [&](const char* name) { return gl_->GetUniformLocation(program, name); };
  gl_->Uniform4i(location("picture"), p.left, p.top, p.width, p.height);
  gl_->Uniform1i(location("frameHeight"), height);
  gl_->Uniform1i(location("rowTaps"), t.RowTaps());
  gl_->Uniform1i(location("scanLines"), t.ScanLines());
  gl_->Uniform1i(location("sourceHeight"), t.SourceHeight());
  gl_->Uniform1f(location("glowFraction"), t.GlowFraction());
  gl_->Uniform1f(location("maskBase"), t.MaskBase());
  gl_->Uniform1i(location("maskDrawn"), t.MaskDrawn() ? 1 : 0);
  const unsigned textures[] = {
      lines_,      glowTexture_,      rowFirst_, rowA_,  rowB_,     glowRow_,  glowRowWeight_,
      glowColumn_, glowColumnWeight_, maskA_,    maskB_, rowMaskA_, rowMaskB_, encode_};
  for (int unit = 0; unit < static_cast<int>(std::size(textures)); ++unit) {
    gl_->ActiveTexture(GL_TEXTURE0 + unit);
    gl_->BindTexture(GL_TEXTURE_2D, textures[unit]);
  }
  gl_->DrawArrays(GL_TRIANGLES, 0, 3);
}

void GlLook::DrawOverlay(int height, const OverlayImage& overlay, int x, int y) {
  if (overlay.width <= 0 || overlay.height <= 0) return;
  if (overlayTexture_ == 0 || overlay.width != overlayWidth_ || overlay.height != overlayHeight_ ||
      overlay.argb != overlayUploaded_) {
    MakeTexture(overlayTexture_);
    gl_->PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // 0xFFRRGGBB in memory is blue, green, red, alpha.
    gl_->TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, overlay.width, overlay.height, 0, GL_BGRA,
                    GL_UNSIGNED_BYTE, overlay.argb.data());
    overlayUploaded_ = overlay.argb;
    overlayWidth_ = overlay.width;
    overlayHeight_ = overlay.height;
  }
  const int bottom = height - y - overlay.height;
  gl_->Viewport(x, bottom, overlay.width, overlay.height);
  gl_->UseProgram(overlayProgram_);
  gl_->Uniform4i(gl_->GetUniformLocation(overlayProgram_, "place"), x, bottom, overlay.width,
                 overlay.height);
  gl_->ActiveTexture(GL_TEXTURE0);
  gl_->BindTexture(GL_TEXTURE_2D, overlayTexture_);
  gl_->DrawArrays(GL_TRIANGLES, 0, 3);
}

void GlLook::Draw(int width, int height, const OverlayImage* overlay, int overlayX, int overlayY) {
  if (!gl_ || width <= 0 || height <= 0) return;
  SDL_GL_MakeCurrent(window_, context_);
  DrawLook(0, width, height);
  if (overlay != nullptr) DrawOverlay(height, *overlay, overlayX, overlayY);
}

void GlLook::Present() {
  if (!gl_) return;
  SDL_GL_SwapWindow(window_);
}

bool GlLook::Read(int width, int height, std::vector<uint32_t>& pixels) {
  std::vector<uint32_t> upsideDown(static_cast<size_t>(width) * height);
  gl_->PixelStorei(GL_PACK_ALIGNMENT, 4);
  gl_->ReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, upsideDown.data());
  if (gl_->GetError() != GL_NO_ERROR) return false;
  // GL's rows go up from the bottom.
  pixels.resize(upsideDown.size());
  for (int y = 0; y < height; ++y) {
    std::memcpy(&pixels[static_cast<size_t>(y) * width],
                &upsideDown[static_cast<size_t>(height - 1 - y) * width], size_t{4} * width);
  }
  return true;
}

bool GlLook::ReadPixels(int width, int height, std::vector<uint32_t>& pixels) {
  if (!gl_ || width <= 0 || height <= 0) return false;
  gl_->BindFramebuffer(GL_FRAMEBUFFER, 0);
  return Read(width, height, pixels);
}

bool GlLook::RenderOffscreen(int width, int height, std::vector<uint32_t>& pixels) {
  if (!gl_ || width <= 0 || height <= 0) return false;
  SDL_GL_MakeCurrent(window_, context_);
  if (offscreen_ == 0 || width != offscreenWidth_ || height != offscreenHeight_) {
    MakeTexture(offscreenColour_);
    gl_->TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                    nullptr);
    if (offscreen_ == 0) gl_->GenFramebuffers(1, &offscreen_);
    gl_->BindFramebuffer(GL_FRAMEBUFFER, offscreen_);
    gl_->FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, offscreenColour_,
                              0);
    if (gl_->CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
    offscreenWidth_ = width;
    offscreenHeight_ = height;
  }
  DrawLook(offscreen_, width, height);
  const bool read = Read(width, height, pixels);
  gl_->BindFramebuffer(GL_FRAMEBUFFER, 0);
  return read;
}

}  // namespace hosts::sdl
