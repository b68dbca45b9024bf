// The capture: every frame of a run on the virtual-time host, with its sound, to a video file,
// PNG pictures, a WAV file and the frame log; and the text screen's pictures and its last
// contents. Host layer.
#pragma once

#include <signal.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hosts/common/exit_codes.h"
#include "hosts/common/output_file.h"
#include "hosts/virtual_time/encoder.h"
#include "hosts/virtual_time/png_writer.h"
#include "hosts/virtual_time/video_timeline.h"
#include "hosts/virtual_time/virtual_host.h"
#include "hosts/virtual_time/wav_writer.h"
#include "platform/clock.h"
#include "platform/machine.h"
#include "platform/text_mode.h"

namespace hosts::vt {

// What to write; an empty name writes nothing of that kind.
struct CaptureOutputs {
  std::string video;  // .mkv (lossless H.264 or FFV1, FLAC) or .mp4 (H.264, AAC)
  LosslessCodec losslessCodec = LosslessCodec::kH264;  // the .mkv's video
  int width = 0;   // the video's and the frames' pictures, scaled by area (0 x 0:
  int height = 0;  // 320 x 200 with 5:6 pixels); see GeometryForSize
  FrameRate rate = kDisplayFrameRate;  // the video's frames a second
  // The video and the sound alone: by default the whole screen from the program's start, the
  // last screen then held for endHoldDots; with graphicsOnly only the stretch of mode 13h.
  bool graphicsOnly = false;
  int64_t endHoldDots = 5 * pc::kDotClockHz;
  std::string framesDir;      // frame-000000.png, ...
  std::string wav;            // the sound alone
  std::string frameLog;       // one line per retrace start in mode 13h
  std::string textFramesDir;  // text-000000.png, ...: the text screen when its picture changed,
                              // at each key read in text mode and at the end in text mode
  std::string textDump;       // the text screen's characters at the end, as UTF-8 lines
  std::string dataDir;        // where the run reads its data files, which no output may replace
  int videoWorkers = 0;       // FFV1 encoders side by side; 0: one per processor
  Look look = Look::kSharp;   // the video's and the frames' look (the monitor's needs a size)
};

// The video shows what the monitor shows: from the first retrace on, each picture as long as it
// stands on the virtual clock, a text picture that the clock would show for no time (the menu
// answered at once, the message shown while the data loads) for one frame period, and the last
// screen held after the end; the sound alone covers the same stretch, in step, silent where a
// picture was put in and after the program's end. With graphicsOnly, the video and the sound
// cover only mode 13h: from its first retrace start to the end of its last frame. The frames
// folder and the frame log hold mode 13h's frames, one per retrace (frame-000000.png is the
// first); the text screen's outputs stand apart. Each needs a frame in mode 13h but the text
// screen's.
class Capture {
 public:
  // Outputs to write, and the rate at which the host collects sound.
  Capture(CaptureOutputs outputs, int audioRate);
  ~Capture();  // abandons what Finish did not complete

  // Opens every output (unfinished files under a temporary name beside each) and the encoders, so
  // that a bad path or a missing encoder shows before the run: a name that holds anything but a
  // regular file, a data file of the run, or two outputs under one name are refused. False with
  // Error() set, nothing left behind.
  bool Open();

  // Asked at the first frame, when the device menu has been answered: whether the video gets a
  // sound track. Unset: it does.
  std::function<bool()> soundTrack;
  // After each frame has gone to the outputs: frames so far and the frame's time in dots.
  std::function<void(int64_t frames, int64_t dots)> onFrame;
  // When set, a SIGINT or SIGTERM caught by an InterruptGuard ends the run at the next frame
  // with kExitSignalBase + the signal; Finish then completes the outputs up to there.
  bool stopOnInterrupt = false;

  // Hooks into `host`'s frame and sound callbacks (those already set are still called, first),
  // runs `entry` on the machine and returns the program's exit code (kExitOutputFailed when an
  // output failed during the run).
  int Run(VirtualHost& host, const std::function<void()>& entry,
          const pc::MachineConfig& config = {});

  // Completes the outputs: sound padded or cut to the frames' length, trailers, final names.
  // False with Error() set when something could not be written (nothing then left half done), or
  // when outputs of mode 13h were asked for and the run showed no frame in it; the text screen's
  // outputs are still completed then.
  bool Finish();
  // Removes the unfinished files.
  void Abandon();

  // Frames captured (retrace starts in mode 13h).
  int64_t Frames() const { return frames_; }
  // Pictures of the text screen written so far.
  int64_t TextFrames() const { return textFramesWritten_; }
  // The first failure, one line.
  const std::string& Error() const { return error_; }

 private:
  // A text picture by what makes it.
  struct TextPicture {
    pc::TextScreen screen;
    std::array<uint8_t, pc::kDacBytes> dac{};
    int64_t frame = 0;  // the display frame: the blink and cursor phase
    bool operator==(const TextPicture&) const = default;
  };
  // Output frames of one text picture, held until the video's header is written.
  struct DeferredFrames {
    TextPicture picture;
    int64_t count = 0;
  };

  void OnRetrace(int64_t frame, int64_t dots, const uint8_t* screen, const uint8_t* dac);
  void OnAudio(const int16_t* stereo, size_t frames);
  void OnTextScreen(pc::TextUpdate why, int64_t frame, const pc::TextScreen& screen,
                    const uint8_t* dac);
  void OnVideoMode(pc::VideoMode mode);
  void OnProgramEnd(int64_t now);
  bool WholeScreen() const { return !outputs_.graphicsOnly && (video_ || wav_); }
  // The monitor latches a picture: at a retrace, or put in on its own.
  void StandScreen(int64_t frame, const uint8_t* screen, const uint8_t* dac);
  void StandText(const TextPicture& picture, bool insert);
  // The picture that stood so far goes to `count` more output frames.
  void ShowStanding(int64_t count);
  void RenderStandingText();
  void AddVideoFrames(const SourcePicture& picture, int64_t count);
  bool BeginVideo();
  void ReleaseSound();
  void SendSound(const int16_t* stereo, size_t frames);
  void Fail(const std::string& message);

  CaptureOutputs outputs_;
  int rate_;
  std::unique_ptr<VideoEncoder> video_;
  std::unique_ptr<PngFrameWriter> pictures_;
  std::unique_ptr<WavWriter> wav_;
  std::unique_ptr<hosts::OutputFile> frameLog_;
  std::unique_ptr<TextFrameWriter> textFrames_;
  std::unique_ptr<hosts::OutputFile> textDump_;
  int64_t textFramesWritten_ = 0;
  int64_t frames_ = 0;                     // frames in mode 13h
  bool begun_ = false;                     // the video's header is written
  int64_t videoFrames_ = 0;                // output frames handed to the video
  std::optional<VideoTimeline> timeline_;  // the video's and the sound's, once it has begun

  // The picture on the monitor: indices of either mode and its DAC; a text picture also by what
  // makes it, so that the same picture is not rendered again.
  std::vector<uint8_t> standing_ = std::vector<uint8_t>(MaxSourcePictureBytes());
  std::array<uint8_t, pc::kDacBytes> standingDac_{};
  int standingWidth_ = 0;
  int standingHeight_ = 0;
  std::optional<TextPicture> standingText_;
  // The text picture as last changed or read at, whether a frame has shown it since, and whether
  // a key was read at it.
  TextPicture latestText_;
  bool textPending_ = false;
  bool readPending_ = false;
  std::vector<DeferredFrames> deferred_;

  // Sound, counted in stereo frames: collected from time 0, where the outputs' stretch starts on
  // that count, how far the outputs have it (counted from their start) and how far they may have
  // it (the frames' end with graphicsOnly).
  int64_t soundSeen_ = 0;
  int64_t soundOrigin_ = 0;
  int64_t soundSent_ = 0;
  int64_t soundLimit_ = 0;
  int64_t insertedSound_ = 0;     // silence put in under inserted pictures
  std::vector<int16_t> pending_;  // the outputs' sound from soundSent_ on, not yet sent
  std::vector<int16_t> silence_;
  std::string error_;
};

// While it lives, the first SIGINT or SIGTERM is only noted (for Capture::stopOnInterrupt); a
// second one ends the process as the signal always does.
class InterruptGuard {
 public:
  InterruptGuard();   // takes over SIGINT and SIGTERM, with no signal noted yet
  ~InterruptGuard();  // gives them back as they were
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;
  // The signal caught, or 0.
  static int Signal();

 private:
  struct sigaction previousInt_ {};
  struct sigaction previousTerm_ {};
};

}  // namespace hosts::vt
