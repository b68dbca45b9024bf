// The capture: frames and sound of a virtual-time run fanned out to its outputs, and the text
// screen's pictures and last contents. Host layer.
#include "hosts/virtual_time/capture.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <limits>
#include <utility>

#include "hosts/common/data_files.h"
#include "hosts/common/frame_log.h"
#include "hosts/common/output_plan.h"
#include "hosts/virtual_time/text_dump.h"
#include "platform/clock.h"
#include "platform/program.h"
#include "platform/vga.h"

namespace hosts::vt {
namespace {

volatile std::sig_atomic_t caughtSignal = 0;

void OnSignal(int signal) { caughtSignal = signal; }

// Output names are kept whole, so that a change of folder during the run does not move them.
std::string Absolute(const std::string& path) {
  if (path.empty()) return path;
  std::error_code ignored;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
  return absolute.empty() ? path : absolute.string();
}

}  // namespace

Capture::Capture(CaptureOutputs outputs, int audioRate)
    : outputs_(std::move(outputs)), rate_(audioRate) {}

Capture::~Capture() { Abandon(); }

bool Capture::Open() {
  outputs_.video = Absolute(outputs_.video);
  outputs_.framesDir = Absolute(outputs_.framesDir);
  outputs_.wav = Absolute(outputs_.wav);
  outputs_.frameLog = Absolute(outputs_.frameLog);
  outputs_.textFramesDir = Absolute(outputs_.textFramesDir);
  outputs_.textDump = Absolute(outputs_.textDump);
  std::string error;
  std::vector<hosts::PlannedOutput> planned;
  const std::pair<const std::string*, hosts::PlannedOutput> kinds[] = {
      {&outputs_.video, {"", "", "the video"}},
      {&outputs_.wav, {"", "", "the sound"}},
      {&outputs_.frameLog, {"", "", "the frame log"}},
      {&outputs_.framesDir, {"", "frame-", "the frames folder"}},
      {&outputs_.textFramesDir, {"", "text-", "the text frames folder"}},
      {&outputs_.textDump, {"", "", "the text dump"}}};
  for (const auto& [name, kind] : kinds) {
    if (name->empty()) continue;
    if (hosts::IsDataFile(*name, outputs_.dataDir)) {
      error = "will not write '" + *name + "': it is one of the data files the run reads";
      break;
    }
    planned.push_back(kind);
    planned.back().path = *name;
  }
  // All of them side by side before any is opened: nothing is made when one of them cannot be.
  if (error.empty()) error = hosts::CheckPlannedOutputs(planned);
  if (error.empty() && !outputs_.video.empty()) {
    VideoEncoder::Settings settings;
    settings.path = outputs_.video;
    settings.losslessCodec = outputs_.losslessCodec;
    settings.width = outputs_.width;
    settings.height = outputs_.height;
    settings.rate = outputs_.rate;
    if (!outputs_.framesDir.empty()) {
      settings.reservedBytes =
          PngFrameWriter::MemoryBytes(GeometryForSize(outputs_.width, outputs_.height));
    }
    settings.audioRate = rate_;
    settings.workers = outputs_.videoWorkers;
    settings.look = outputs_.look;
    video_ = VideoEncoder::Open(settings, error);
  }
  if (error.empty() && !outputs_.wav.empty()) wav_ = WavWriter::Open(outputs_.wav, rate_, error);
  if (error.empty() && !outputs_.framesDir.empty()) {
    FrameGeometry geometry = GeometryForSize(outputs_.width, outputs_.height);
    geometry.look = outputs_.look;
    pictures_ = PngFrameWriter::Open(outputs_.framesDir, geometry, error);
  }
  if (error.empty() && !outputs_.frameLog.empty()) {
    frameLog_ = hosts::OutputFile::Create(outputs_.frameLog, error);
    if (frameLog_ != nullptr && frameLog_->Stream() == nullptr) {
      error = "cannot write the frame log '" + outputs_.frameLog + "'";
    }
  }
  if (error.empty() && !outputs_.textFramesDir.empty()) {
    textFrames_ = TextFrameWriter::Open(outputs_.textFramesDir, error);
  }
  if (error.empty() && !outputs_.textDump.empty()) {
    textDump_ = hosts::OutputFile::Create(outputs_.textDump, error);
  }
  if (!error.empty()) {
    Fail(error);
    Abandon();
    return false;
  }
  return true;
}

int Capture::Run(VirtualHost& host, const std::function<void()>& entry,
                 const pc::MachineConfig& config) {
  auto retrace = host.onRetrace;
  auto audio = host.onAudio;
  auto text = host.onTextScreen;
  auto mode = host.onVideoMode;
  host.onRetrace = [this, retrace](int64_t frame, int64_t dots, const uint8_t* screen,
                                   const uint8_t* dac) {
    if (retrace) retrace(frame, dots, screen, dac);
    OnRetrace(frame, dots, screen, dac);
  };
  host.onAudio = [this, audio](const int16_t* stereo, size_t frames) {
    if (audio) audio(stereo, frames);
    OnAudio(stereo, frames);
  };
  host.onTextScreen = [this, text](pc::TextUpdate why, int64_t frame, const pc::TextScreen& screen,
                                   const uint8_t* dac) {
    if (text) text(why, frame, screen, dac);
    OnTextScreen(why, frame, screen, dac);
  };
  host.onVideoMode = [this, mode](pc::VideoMode now) {
    if (mode) mode(now);
    OnVideoMode(now);
  };
  if (WholeScreen()) {
    // The video starts at the first retrace, whatever the mode, and so does its sound.
    timeline_.emplace(outputs_.rate, 0);
    soundOrigin_ = pc::RetraceStart(0) * rate_ / pc::kDotClockHz;
    soundLimit_ = std::numeric_limits<int64_t>::max();
  }
  pc::InstallHost(&host);
  const int code = pc::RunProgram(entry, config);
  OnProgramEnd(host.Now());
  host.onRetrace = retrace;
  host.onAudio = audio;
  host.onTextScreen = text;
  host.onVideoMode = mode;
  return code;
}

void Capture::OnRetrace(int64_t frame, int64_t dots, const uint8_t* screen, const uint8_t* dac) {
  if (frameLog_ != nullptr) {
    const std::string line = FrameLogLine(frame, dots, screen, dac) + '\n';
    if (std::fputs(line.c_str(), frameLog_->Stream()) < 0) {
      Fail("writing the frame log '" + outputs_.frameLog + "' failed: " + std::strerror(errno));
    }
  }
  if (frames_ == 0) {
    if (outputs_.graphicsOnly && (video_ != nullptr || wav_ != nullptr)) {
      // The outputs start at this frame's retrace.
      timeline_.emplace(outputs_.rate, frame);
      soundOrigin_ = soundSeen_;
      pending_.clear();
    }
    // The device menu has been answered by now: its choice decides the sound track.
    if (!BeginVideo()) Fail(video_->Error());
  }
  if (error_.empty() && timeline_) StandScreen(frame, screen, dac);
  if (error_.empty() && pictures_ != nullptr && !pictures_->Write(frames_, screen, dac)) {
    Fail(pictures_->Error());
  }
  ++frames_;
  // The sound that belongs to the frames so far ends where the next frame's retrace starts.
  if (outputs_.graphicsOnly) {
    soundLimit_ = pc::RetraceStart(frame + 1) * rate_ / pc::kDotClockHz - soundOrigin_;
  }
  ReleaseSound();
  if (!error_.empty()) pc::Halt(kExitOutputFailed);
  if (onFrame) onFrame(frames_, dots);
  if (stopOnInterrupt && InterruptGuard::Signal() != 0) {
    pc::Halt(kExitSignalBase + InterruptGuard::Signal());
  }
}

void Capture::OnTextScreen(pc::TextUpdate why, int64_t frame, const pc::TextScreen& screen,
                           const uint8_t* dac) {
  if (!error_.empty()) return;
  if (WholeScreen()) {
    TextPicture picture{screen, {}, frame};
    std::memcpy(picture.dac.data(), dac, pc::kDacBytes);
    if (why == pc::TextUpdate::kChanged) {
      // What a key was read at stands for a frame at least, even when the key was there at once.
      if (readPending_) StandText(latestText_, true);
      latestText_ = picture;
      textPending_ = true;
    } else if (why == pc::TextUpdate::kRetrace) {
      StandText(picture, false);
    } else {
      readPending_ = textPending_;  // put in only if no retrace shows it before it changes
      latestText_ = picture;
    }
    if (!error_.empty()) {
      pc::Halt(kExitOutputFailed);
      return;
    }
  }
  // A change is drawn by the card from the next retrace on: on the virtual clock the program may
  // change the screen many times between two, or none may come before it reads a key or ends.
  if (why == pc::TextUpdate::kChanged || textFrames_ == nullptr) return;
  const bool written = textFrames_->Write(screen, frame, dac, why == pc::TextUpdate::kRetrace);
  textFramesWritten_ = textFrames_->Count();
  if (!written) {
    Fail(textFrames_->Error());
    pc::Halt(kExitOutputFailed);
  }
}

void Capture::OnVideoMode(pc::VideoMode mode) {
  // The text screen as it was last changed goes before the switch, if no retrace showed it.
  if (mode == pc::VideoMode::kMode13h && WholeScreen() && textPending_ && error_.empty()) {
    StandText(latestText_, true);
  }
}

void Capture::StandScreen(int64_t frame, const uint8_t* screen, const uint8_t* dac) {
  ShowStanding(timeline_->Retrace(frame));
  if (video_ == nullptr) return;
  std::memcpy(standing_.data(), screen, pc::kScreenBytes);
  std::memcpy(standingDac_.data(), dac, pc::kDacBytes);
  standingWidth_ = pc::kScreenWidth;
  standingHeight_ = pc::kScreenHeight;
  standingText_.reset();
}

void Capture::StandText(const TextPicture& picture, bool insert) {
  if (!timeline_) return;
  const int64_t count = insert ? timeline_->Insert() : timeline_->Retrace(picture.frame);
  ShowStanding(count);
  textPending_ = false;
  readPending_ = false;
  if (insert) {
    // The picture put in has a frame period of silence under it.
    const int64_t inserted = timeline_->InsertedDots() * rate_ / pc::kDotClockHz;
    pending_.resize(pending_.size() + static_cast<size_t>(inserted - insertedSound_) * 2, 0);
    insertedSound_ = inserted;
  }
  if (video_ == nullptr) return;
  // The same text in the same blink and cursor phase is the same picture.
  if (standingText_ && standingText_->screen == picture.screen &&
      standingText_->dac == picture.dac &&
      !pc::TextPictureChanges(picture.screen, standingText_->frame, picture.frame)) {
    return;
  }
  standingText_ = picture;
  // Until the header is written the pictures wait by what makes them (see ShowStanding).
  if (begun_) RenderStandingText();
}

void Capture::RenderStandingText() {
  pc::RenderTextPicture(standingText_->screen, standingText_->frame, standing_.data());
  standingDac_ = standingText_->dac;
  standingWidth_ = pc::kTextPictureWidth;
  standingHeight_ = pc::kTextPictureHeight;
}

void Capture::ShowStanding(int64_t count) {
  if (count <= 0 || video_ == nullptr || !error_.empty()) return;
  if (!begun_) {
    // Before the first frame in mode 13h only text pictures stand.
    if (!standingText_) return;
    if (!deferred_.empty() && deferred_.back().picture == *standingText_) {
      deferred_.back().count += count;
    } else {
      deferred_.push_back({*standingText_, count});
    }
    return;
  }
  AddVideoFrames({standing_.data(), standingWidth_, standingHeight_, standingDac_.data()}, count);
}

void Capture::AddVideoFrames(const SourcePicture& picture, int64_t count) {
  for (int64_t i = 0; i < count && error_.empty(); ++i) {
    if (!video_->AddFrame(videoFrames_, picture)) Fail(video_->Error());
    ++videoFrames_;
  }
}

bool Capture::BeginVideo() {
  begun_ = true;
  if (video_ == nullptr) return true;
  if (!video_->Begin(!soundTrack || soundTrack())) return false;
  std::vector<uint8_t> pixels(pc::kTextPictureBytes);
  for (const DeferredFrames& frames : deferred_) {
    pc::RenderTextPicture(frames.picture.screen, frames.picture.frame, pixels.data());
    AddVideoFrames(
        {pixels.data(), pc::kTextPictureWidth, pc::kTextPictureHeight, frames.picture.dac.data()},
        frames.count);
  }
  deferred_.clear();
  deferred_.shrink_to_fit();
  if (standingText_) RenderStandingText();
  return true;
}

// The machine keeps its screen after the program ends, as a PC does on returning to DOS: the
// text screen is taken from there, whichever way the program ended.
void Capture::OnProgramEnd(int64_t now) {
  if (!error_.empty()) return;
  if (timeline_ && frames_ > 0) {
    if (outputs_.graphicsOnly) {
      ShowStanding(timeline_->End(0, 0));  // the last frame's end
    } else {
      if (pc::CurrentVideoMode() == pc::VideoMode::kText && textPending_) {
        TextPicture last{pc::CurrentTextScreen(), {}, now / pc::kDotsPerFrame};
        std::memcpy(last.dac.data(), pc::DacState(), pc::kDacBytes);
        StandText(last, true);
      }
      // The last screen stays for the hold, unless a signal cut the run short.
      const bool stopped = stopOnInterrupt && InterruptGuard::Signal() != 0;
      ShowStanding(timeline_->End(now, stopped ? 0 : outputs_.endHoldDots));
      // The sound lasts as long as the output frames: to the last one's end.
      const FrameRate& fps = outputs_.rate;
      soundLimit_ = timeline_->OutputFrames() * fps.den * rate_ / fps.num;
    }
  }
  if (!error_.empty()) return;
  if (textFrames_ != nullptr && pc::CurrentVideoMode() == pc::VideoMode::kText) {
    const bool written =
        textFrames_->Write(pc::CurrentTextScreen(), now / pc::kDotsPerFrame, pc::DacState(), false);
    textFramesWritten_ = textFrames_->Count();
    if (!written) Fail(textFrames_->Error());
  }
  if (error_.empty() && textDump_ != nullptr) {
    const std::string text = TextDump(pc::CurrentTextScreen());
    if (!textDump_->Write(text.data(), text.size())) {
      Fail("writing the text dump '" + outputs_.textDump + "' failed: " + std::strerror(errno));
    }
  }
}

void Capture::OnAudio(const int16_t* stereo, size_t frames) {
  const int64_t from = soundSeen_;
  soundSeen_ += static_cast<int64_t>(frames);
  if (!timeline_) return;  // no sound output, or before the outputs' stretch
  // What came before the stretch's start is left out.
  const auto skip = static_cast<size_t>(
      std::clamp<int64_t>(soundOrigin_ - from, 0, static_cast<int64_t>(frames)));
  pending_.insert(pending_.end(), stereo + skip * 2, stereo + frames * 2);
  // Failures here wait for the next frame to end the run: this may be called on the way out.
  ReleaseSound();
}

void Capture::ReleaseSound() {
  if (!begun_) return;
  const int64_t available = soundSent_ + static_cast<int64_t>(pending_.size() / 2);
  const int64_t upTo = std::min(available, soundLimit_);
  if (upTo <= soundSent_) return;
  const auto count = static_cast<size_t>(upTo - soundSent_);
  SendSound(pending_.data(), count);
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(count * 2));
  soundSent_ = upTo;
}

void Capture::SendSound(const int16_t* stereo, size_t frames) {
  if (!error_.empty()) return;
  if (video_ != nullptr && !video_->AddAudio(stereo, frames)) Fail(video_->Error());
  if (wav_ != nullptr && !wav_->Add(stereo, frames)) Fail(wav_->Error());
}

void Capture::Fail(const std::string& message) {
  if (error_.empty()) error_ = message;
}

bool Capture::Finish() {
  std::string noFrames;
  if (frames_ == 0 && (video_ != nullptr || wav_ != nullptr || pictures_ != nullptr)) {
    noFrames =
        "the program showed no frame in mode 13h, so there is no video, picture or sound to write";
    // Mode 13h's outputs have nothing to hold; the text screen's are complete all the same.
    if (video_ != nullptr) video_->Abandon();
    video_.reset();
    wav_.reset();
    pictures_.reset();
    frameLog_.reset();
  }
  if (frames_ > 0) {
    ReleaseSound();
    // The run may end inside the last frame, or before the hold: the sound track still lasts to
    // the video's end.
    if (soundSent_ < soundLimit_ && (video_ != nullptr || wav_ != nullptr)) {
      silence_.assign(static_cast<size_t>(soundLimit_ - soundSent_) * 2, 0);
      SendSound(silence_.data(), silence_.size() / 2);
      soundSent_ = soundLimit_;
    }
  }
  if (error_.empty() && video_ != nullptr && !video_->Finish()) Fail(video_->Error());
  if (error_.empty() && wav_ != nullptr && !wav_->Finish()) Fail(wav_->Error());
  if (error_.empty() && pictures_ != nullptr && !pictures_->Finish()) Fail(pictures_->Error());
  if (error_.empty() && frameLog_ != nullptr) {
    std::string failure;
    if (!frameLog_->Commit(failure)) Fail(failure);
  }
  if (error_.empty() && textDump_ != nullptr) {
    std::string failure;
    if (!textDump_->Commit(failure)) Fail(failure);
  }
  if (!noFrames.empty()) Fail(noFrames);
  if (!error_.empty()) {
    Abandon();
    return false;
  }
  video_.reset();
  wav_.reset();
  pictures_.reset();
  frameLog_.reset();
  textFrames_.reset();
  textDump_.reset();
  return true;
}

void Capture::Abandon() {
  if (video_ != nullptr) video_->Abandon();
  video_.reset();
  wav_.reset();
  pictures_.reset();
  frameLog_.reset();  // removes its temporary unless committed
  textFrames_.reset();
  textDump_.reset();
}

InterruptGuard::InterruptGuard() {
  caughtSignal = 0;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;  // the second signal is the system's own: it ends the process
  sigaction(SIGINT, &action, &previousInt_);
  sigaction(SIGTERM, &action, &previousTerm_);
}

InterruptGuard::~InterruptGuard() {
  sigaction(SIGINT, &previousInt_, nullptr);
  sigaction(SIGTERM, &previousTerm_, nullptr);
}

int InterruptGuard::Signal() { return caughtSignal; }

}  // namespace hosts::vt
