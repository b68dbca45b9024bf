// The music kit's playback engine: loads the module into the ProTracker player, mixes it as the
// kit's mixer did and hands it through the chosen device's driver to the host. Platform layer.
#include <algorithm>
#include <array>
#include <exception>
#include <libopenmpt/libopenmpt.hpp>
#include <libopenmpt/libopenmpt_ext.hpp>
#include <memory>
#include <mutex>
#include <new>
#include <ostream>
#include <string_view>
#include <vector>

#include "platform/host.h"
#include "platform/music/drivers.h"
#include "platform/music/kit.h"
#include "platform/music/minimod.h"
#include "platform/music/modfile.h"

namespace pc::music {
namespace {

constexpr uint8_t kEndModeRestartFromFirst = 4;
constexpr uint8_t kFullVolume = 255;
constexpr int kModuleChannels = 4;

// The player's own scale puts one channel at full volume (sample 127 at volume 64) at 8128, a
// quarter of the 16-bit range, and a hard-panned channel at twice that on its side. So at 0 mB four
// full-volume channels mixed to mono, or two on one side in stereo, fill the range exactly
// (-32,768 to 32,512) and cannot clip; the converters' eight bits are then used in full, as the
// kit's own mixer used them. There is no headroom beyond that, and none is needed.
constexpr int32_t kMixerGainMillibel = 0;
// Nearest-sample resampling of the instruments, as the PC mixers did it.
constexpr int32_t kInterpolationFilterLength = 1;
// Volume changes take effect at once, without ramps.
constexpr int32_t kVolumeRampingStrength = 0;
// Channels 1 and 4 fully left, 2 and 3 fully right (the player's 100 leaves a quarter on the other
// side).
constexpr int32_t kHardStereoSeparation = 200;

// One loaded module with its driver; everything the audio thread touches while it plays.
struct Player {
  std::ostream log{nullptr};  // the player's warnings go nowhere
  std::unique_ptr<openmpt::module_ext> module;
  openmpt::ext::interactive* interactive = nullptr;
  MixFormat format;
  std::unique_ptr<Driver> driver;
  // The song's restart byte names a position the player must keep reading it as: the engine
  // stops the player at the song's end and sends it to the first position itself.
  bool restartAtSongEnd = false;
  int32_t restartPosition = 0;  // where the player would go on at the song's end
};

class Engine final : public AudioSource {
 public:
  // Program thread.
  uint16_t Start(uint16_t device, uint16_t rate, bool ignoreVolumeSlides, uint8_t endMode,
                 const char* fileName);
  void Stop();
  bool Playing() const { return playing_; }
  void SetVolumes(const uint8_t volumes[4]) {
    std::lock_guard lock(mutex_);
    std::copy(volumes, volumes + kModuleChannels, volumes_.begin());
  }
  void Reset() {
    Stop();
    std::lock_guard lock(mutex_);
    volumes_.fill(kFullVolume);
  }

  // Host's audio thread (the program's own thread on the virtual-time host).
  void Render(int16_t* stereo, size_t frames) override {
    std::lock_guard lock(mutex_);
    if (player_ == nullptr) {
      std::fill(stereo, stereo + 2 * frames, int16_t{0});
      return;
    }
    player_->driver->Render(stereo, frames);
  }

 private:
  // Called by the driver inside Render, with mutex_ held.
  void Mix(int16_t* samples, size_t frames) {
    Player& player = *player_;
    const size_t channels = player.format.stereo ? 2 : 1;
    size_t mixed = 0;
    try {
      for (int c = 0; c < kModuleChannels; ++c) {
        player.interactive->set_channel_volume(c, volumes_[static_cast<size_t>(c)] / 256.0);
      }
      mixed = Read(player, samples, frames);
      // A short read is the song's end. Standing at its restart position, the player goes to
      // the first one; standing elsewhere (a jump back written into the song) it goes on from
      // there: the next read gives nothing and lets it, the one after plays on.
      for (int empty = 0; player.restartAtSongEnd && mixed < frames && empty < 2;) {
        if (player.module->get_current_order() == player.restartPosition) GoToFirstPosition(player);
        const size_t more = Read(player, samples + mixed * channels, frames - mixed);
        empty = more == 0 ? empty + 1 : 0;
        mixed += more;
      }
    } catch (const std::exception&) {
      mixed = 0;  // the audio thread must not throw; what could not be mixed is silence
    }
    std::fill(samples + mixed * channels, samples + frames * channels, int16_t{0});
  }

  static size_t Read(Player& player, int16_t* samples, size_t frames) {
    return player.format.stereo
               ? player.module->read_interleaved_stereo(player.format.rate, frames, samples)
               : player.module->read(player.format.rate, frames, samples);
  }
  // Sends the player to the first position. A position change stops the notes still sounding and
  // sets the speed, tempo and global volume back to the song's first ones; those the song had at
  // its end are set again, as they would carry over had the song gone on there by itself.
  static void GoToFirstPosition(Player& player) {
    const int32_t speed = player.module->get_current_speed();
    const int32_t tempo = player.module->get_current_tempo();
    const double globalVolume = player.interactive->get_global_volume();
    player.module->set_position_order_row(0, 0);
    player.interactive->set_current_speed(speed);
    player.interactive->set_current_tempo(tempo);
    player.interactive->set_global_volume(globalVolume);
  }

  std::unique_ptr<Player> LoadPlayer(std::vector<uint8_t>& bytes, uint16_t device, int rate,
                                     FirstPositionRestart restart, uint16_t& status);

  std::mutex mutex_;
  std::unique_ptr<Player> player_;  // guarded by mutex_
  std::array<uint8_t, kModuleChannels> volumes_{kFullVolume, kFullVolume, kFullVolume, kFullVolume};
  bool playing_ = false;       // program thread only
  bool audioStarted_ = false;  // program thread only
};

bool IsOutOfMemory(const openmpt::exception& error) {
  return std::string_view(error.what()).find("out of memory") != std::string_view::npos;
}

std::unique_ptr<Player> Engine::LoadPlayer(std::vector<uint8_t>& bytes, uint16_t device, int rate,
                                           FirstPositionRestart restart, uint16_t& status) {
  try {
    auto player = std::make_unique<Player>();
    player->format = MixFormatFor(device, rate);
    if (restart == FirstPositionRestart::kByEngine) {
      player->restartAtSongEnd = true;
      player->restartPosition = bytes[kModRestartOffset];
    }
    player->module = std::make_unique<openmpt::module_ext>(bytes, player->log);
    bytes = {};  // the player holds its own copy
    if (player->module->get_num_channels() != kModuleChannels) {
      status = kPlayNotAModule;
      return nullptr;
    }
    openmpt::module& module = *player->module;
    // The Amiga resampler would take the place of the nearest-sample one for this format.
    module.ctl_set_boolean("render.resampler.emulate_amiga", false);
    module.ctl_set_integer("dither", 0);
    module.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH,
                            kInterpolationFilterLength);
    module.set_render_param(openmpt::module::RENDER_VOLUMERAMPING_STRENGTH, kVolumeRampingStrength);
    module.set_render_param(openmpt::module::RENDER_MASTERGAIN_MILLIBEL, kMixerGainMillibel);
    module.set_render_param(openmpt::module::RENDER_STEREOSEPARATION_PERCENT,
                            kHardStereoSeparation);
    if (player->restartAtSongEnd) {
      // The player stops at the song's end, and a read after it goes on.
      module.ctl_set_text("play.at_end", "continue");
      module.set_repeat_count(0);
    } else {
      // The song never runs out: at its end it goes on from its restart position.
      module.set_repeat_count(-1);
    }
    player->interactive = static_cast<openmpt::ext::interactive*>(
        player->module->get_interface(openmpt::ext::interactive_id));
    if (player->interactive == nullptr) {
      status = kPlayNotAModule;
      return nullptr;
    }
    player->driver = MakeDriver(device, rate, CurrentHost().AudioRate(),
                                [this](int16_t* samples, size_t frames) { Mix(samples, frames); });
    status = kPlayOk;
    return player;
  } catch (const std::bad_alloc&) {
    status = kPlayOutOfMemory;
  } catch (const openmpt::exception& error) {
    status = IsOutOfMemory(error) ? kPlayOutOfMemory : kPlayNotAModule;
  } catch (const std::exception&) {
    status = kPlayNotAModule;
  }
  return nullptr;
}

uint16_t Engine::Start(uint16_t device, uint16_t rate, bool ignoreVolumeSlides, uint8_t endMode,
                       const char* fileName) {
  // Rows without a driver are never offered; a rate of 0 cannot be mixed.
  if (!HasDriver(device) || rate == 0) return kPlayNotAModule;
  ModuleImage image = ReadModuleFile(fileName);
  if (image.check == ModuleCheck::kTooLarge) return kPlayOutOfMemory;
  if (image.check != ModuleCheck::kOk) return kPlayNotAModule;
  FirstPositionRestart restart = FirstPositionRestart::kAsWritten;
  if (endMode == kEndModeRestartFromFirst) restart = RestartFromFirstPosition(image.bytes);
  if (ignoreVolumeSlides) RemoveVolumeSlides(image.bytes);

  uint16_t status = kPlayNotAModule;
  std::unique_ptr<Player> player = LoadPlayer(image.bytes, device, rate, restart, status);
  if (player == nullptr) return status;
  {
    std::lock_guard lock(mutex_);
    player_ = std::move(player);
  }
  playing_ = true;
  Host& host = CurrentHost();
  if (host.HasAudioOutput()) {
    host.StartAudio(this);
    audioStarted_ = true;
  }
  return kPlayOk;
}

void Engine::Stop() {
  if (audioStarted_) {
    CurrentHost().StopAudio();  // from here on the host no longer calls Render
    audioStarted_ = false;
  }
  std::unique_ptr<Player> released;
  {
    std::lock_guard lock(mutex_);
    released = std::move(player_);
  }
  playing_ = false;
}

Engine engine;

}  // namespace

void SetVolumes(const uint8_t volumes[4]) { engine.SetVolumes(volumes); }

uint16_t Start(uint16_t device, uint16_t rate, bool ignoreVolumeSlides, uint8_t endMode,
               const char* fileName) {
  return engine.Start(device, rate, ignoreVolumeSlides, endMode, fileName);
}

void Stop() { engine.Stop(); }

bool Playing() { return engine.Playing(); }

void ResetPlayback() { engine.Reset(); }

void WarmUpPlayer() {
  static bool warm = false;
  if (warm) return;
  warm = true;
  // An empty four-channel module: header, one order, one empty pattern, no samples.
  std::vector<uint8_t> silent(kModHeaderBytes + kModPatternBytes, 0);
  silent[950] = 1;  // song length
  const char tag[] = "M.K.";
  std::copy(tag, tag + 4, silent.begin() + kModSignatureOffset);
  try {
    std::ostream log{nullptr};
    openmpt::module warmUp(silent, log);
  } catch (const std::exception&) {
    // Only a matter of time: the real module is loaded and checked later as ever.
  }
}

}  // namespace pc::music
