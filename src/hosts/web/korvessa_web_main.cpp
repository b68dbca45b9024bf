// The korvessa page's program: the intro on the emulated PC in the browser, run after run, and the
// functions the page calls between the program's waits. Host layer.
#include <emscripten.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "hosts/web/web_host.h"
#include "intro/entry.h"
#include "platform/host.h"

namespace {

std::unique_ptr<hosts::web::WebHost> host;
std::string statsText;

}  // namespace

extern "C" {

// A key from the page: a character code (Escape 27, Enter 13).
EMSCRIPTEN_KEEPALIVE void korvessa_key(int character) {
  if (host) host->QueueKey(static_cast<uint8_t>(character));
}
// A click or tap on text row `row`.
EMSCRIPTEN_KEEPALIVE void korvessa_click_row(int row) {
  if (host) host->ClickRow(row);
}
// Pauses (1) or resumes (0) the run: its clock, its picture and its sound.
EMSCRIPTEN_KEEPALIVE void korvessa_pause(int paused) {
  if (host) host->SetPaused(paused != 0);
}
// Brings the picture up to date for the page's clock; 1 when it changed.
EMSCRIPTEN_KEEPALIVE int korvessa_update_picture() { return host && host->UpdatePicture() ? 1 : 0; }
// Milliseconds until the text picture's next blink or cursor step, -1 for none.
EMSCRIPTEN_KEEPALIVE double korvessa_next_text_change_ms() {
  return host ? host->NextTextChangeMs() : -1;
}
EMSCRIPTEN_KEEPALIVE const uint8_t* korvessa_pixels() { return host ? host->Pixels() : nullptr; }
EMSCRIPTEN_KEEPALIVE int korvessa_width() { return host ? host->Width() : 0; }
EMSCRIPTEN_KEEPALIVE int korvessa_height() { return host ? host->Height() : 0; }
// The picture as DAC indices and the 6-bit DAC (768 bytes), for the monitor look.
EMSCRIPTEN_KEEPALIVE const uint8_t* korvessa_indices() { return host ? host->Indices() : nullptr; }
EMSCRIPTEN_KEEPALIVE const uint8_t* korvessa_dac() { return host ? host->Dac() : nullptr; }
// `frames` interleaved stereo 16-bit frames of the music; silence when nothing plays.
EMSCRIPTEN_KEEPALIVE const int16_t* korvessa_render_audio(int frames) {
  return host ? host->RenderAudio(frames) : nullptr;
}
EMSCRIPTEN_KEEPALIVE int korvessa_audio_playing() { return host && host->AudioPlaying() ? 1 : 0; }
// Renders and drops `frames` frames of the sound: what fell due while nothing played it.
EMSCRIPTEN_KEEPALIVE void korvessa_skip_audio(double frames) {
  if (host) host->SkipAudio(static_cast<int64_t>(frames));
}
// Frames of sound rendered or dropped in this run; frame n is the sound of emulated time n / rate.
EMSCRIPTEN_KEEPALIVE double korvessa_audio_frames() {
  return host ? static_cast<double>(host->AudioFrames()) : 0;
}
// The emulated clock now, in milliseconds since the run began.
EMSCRIPTEN_KEEPALIVE double korvessa_emulated_ms() { return host ? host->EmulatedMs() : 0; }
// The frame log and the console text so far, as UTF-8 (the console's bytes as they are).
EMSCRIPTEN_KEEPALIVE const char* korvessa_frame_log() {
  return host ? host->FrameLog().c_str() : "";
}
EMSCRIPTEN_KEEPALIVE const char* korvessa_console_text() {
  return host ? host->ConsoleText().c_str() : "";
}
// The run's figures as JSON: frames, framesLate, worstFrameMs, seconds, and the device the menu
// gave (255: "No sound").
EMSCRIPTEN_KEEPALIVE const char* korvessa_stats() {
  const hosts::web::WebStats stats = host ? host->Stats() : hosts::web::WebStats{};
  char text[192];
  std::snprintf(text, sizeof text,
                "{\"frames\":%lld,\"framesLate\":%lld,\"worstFrameMs\":%.3f,\"seconds\":%.3f,"
                "\"soundDevice\":%u}",
                static_cast<long long>(stats.frames), static_cast<long long>(stats.framesLate),
                stats.worstFrameMs, stats.seconds, static_cast<unsigned>(pc::MenuAnswer()));
  statsText = text;
  return statsText.c_str();
}

}  // extern "C"

// Options from the page: --virtual (the virtual clock), --audio-rate N (0: no output), --keys TEXT
// (typed before the first run).
int main(int argc, char** argv) {
  hosts::web::WebHost::Options options;
  std::string typed;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--virtual") {
      options.virtualClock = true;
    } else if (argument == "--audio-rate" && i + 1 < argc) {
      options.audioRate = std::atoi(argv[++i]);
    } else if (argument == "--keys" && i + 1 < argc) {
      typed = argv[++i];
    }
  }
  host = std::make_unique<hosts::web::WebHost>(options);
  pc::InstallHost(host.get());
  // As a PC after a program: the last screen stays, and a key plays the intro again.
  for (;;) {
    host->Run(typed);
    typed.clear();
    host->WaitForReplay();
  }
}
