// The virtual-time host: a clock that jumps, a key script, collected frames and sound. Host layer.
#include "hosts/virtual_time/virtual_host.h"

#include <algorithm>
#include <cstdio>

#include "platform/clock.h"
#include "platform/host.h"
#include "platform/program.h"

namespace hosts::vt {

VirtualHost::VirtualHost() : VirtualHost(Options{}) {}

VirtualHost::VirtualHost(Options options) : options_(options) {}

void VirtualHost::TypeAt(int64_t dots, uint8_t key) {
  // Insert after every key at the same time or earlier: equal times keep their order.
  auto at = std::upper_bound(keys_.begin() + static_cast<std::ptrdiff_t>(nextKey_), keys_.end(),
                             dots, [](int64_t t, const Key& k) { return t < k.dots; });
  keys_.insert(at, Key{dots, key});
}

void VirtualHost::Type(std::string_view keys) {
  for (char c : keys) TypeAt(now_, static_cast<uint8_t>(c));
}

void VirtualHost::WaitUntil(int64_t dots) {
  if (dots <= now_) return;
  RenderAudioTo(dots);
  now_ = dots;
}

void VirtualHost::PollInput() {
  while (nextKey_ < keys_.size() && keys_[nextKey_].dots <= now_) {
    pc::PushKey(keys_[nextKey_].key);  // a full buffer drops the key, as the BIOS did
    ++nextKey_;
  }
}

void VirtualHost::WaitForInput() {
  if (nextKey_ >= keys_.size()) {
    const std::string line = noKeysLine ? noKeysLine() : std::string();
    ErrorLine(line.empty()
                  ? "korvessa: the program waits for a key, but the key script has no more keys"
                  : line);
    pc::Halt(pc::kExitNoInput);
  }
  // The platform reports the retraces passed on the way.
  WaitUntil(keys_[nextKey_].dots);
}

void VirtualHost::ConsoleOut(std::string_view bytes) {
  console_.append(bytes);
  if (echo && !bytes.empty()) {
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
  }
}

void VirtualHost::ConsoleClear() { console_.push_back('\f'); }

void VirtualHost::ErrorLine(std::string_view line) {
  errors_.emplace_back(line);
  if (echo) std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}

void VirtualHost::FileFailed(std::string_view name, int error) {
  if (onFileFailed) onFileFailed(name, error);
}

void VirtualHost::VideoModeChanged(pc::VideoMode mode) {
  if (onVideoMode) onVideoMode(mode);
}

void VirtualHost::Retrace(int64_t frame, const uint8_t* screen, const uint8_t* dac) {
  ++retraces_;
  if (onRetrace) onRetrace(frame, now_, screen, dac);
}

void VirtualHost::TextScreenUpdated(pc::TextUpdate why, int64_t frame, const pc::TextScreen& screen,
                                    const uint8_t* dac) {
  if (onTextScreen) onTextScreen(why, frame, screen, dac);
}

void VirtualHost::StartAudio(pc::AudioSource* source) {
  RenderAudioTo(now_);
  source_ = source;
}

void VirtualHost::StopAudio() {
  RenderAudioTo(now_);
  source_ = nullptr;
}

void VirtualHost::RenderAudioTo(int64_t dots) {
  // Host-rate frames due by `dots`, counted from time 0 so that no rounding drifts.
  const int64_t due = dots * options_.audioRate / pc::kDotClockHz;
  if (due <= audioFrames_) return;
  const size_t frames = static_cast<size_t>(due - audioFrames_);
  audioFrames_ = due;
  if (source_ == nullptr && !keepAudio && !onAudio) return;
  scratch_.assign(frames * 2, 0);
  if (source_ != nullptr) source_->Render(scratch_.data(), frames);
  if (keepAudio) audio_.insert(audio_.end(), scratch_.begin(), scratch_.end());
  if (onAudio) onAudio(scratch_.data(), frames);
}

}  // namespace hosts::vt
