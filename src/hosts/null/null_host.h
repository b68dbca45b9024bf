// The null host: a clock that never moves, nothing shown, no key ever; with a sound output it holds
// the kit's source for its owner to pull. For the fuzzers and for tests of single units. Host
// layer.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/host.h"
#include "platform/program.h"

namespace hosts {

class NullHost : public pc::Host {
 public:
  struct Options {
    bool audioOutput = false;  // whether the menu may offer the devices that need a sound output
    int audioRate = 48'000;
  };
  NullHost() = default;
  explicit NullHost(Options options) : options_(options) {}

  // The music kit's output while it plays, for the owner to pull; null when it does not.
  pc::AudioSource* Source() const { return source_; }

  int64_t Now() override { return 0; }
  void WaitUntil(int64_t) override {}
  void PollInput() override {}
  // No key can ever come: the program ends as on any host that can deliver none.
  void WaitForInput() override { pc::Halt(pc::kExitNoInput); }
  void ConsoleOut(std::string_view) override {}
  void ConsoleClear() override {}
  void ErrorLine(std::string_view) override {}
  void VideoModeChanged(pc::VideoMode) override {}
  void Retrace(int64_t, const uint8_t*, const uint8_t*) override {}
  bool HasAudioOutput() override { return options_.audioOutput; }
  int AudioRate() override { return options_.audioRate; }
  void StartAudio(pc::AudioSource* source) override { source_ = source; }
  void StopAudio() override { source_ = nullptr; }

 private:
  Options options_;
  pc::AudioSource* source_ = nullptr;
};

}  // namespace hosts
