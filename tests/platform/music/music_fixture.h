// Test fixture for the music kit: a fresh machine that keeps its sound, a working folder for the
// module file, and measurements of the collected sound. Tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "mod_builder.h"
#include "platform/console.h"
#include "platform/music/kit.h"
#include "platform/music/minimod.h"
#include "support/machine_fixture.h"
#include "support/temp_dir.h"

namespace tests::music {

constexpr const char* kModuleName = "korvessa.001";
constexpr uint16_t kRate = 10'000;
constexpr int kHostRate = 48'000;  // the virtual host's default

// One side of a stretch of collected stereo sound.
inline std::vector<int16_t> Side(const std::vector<int16_t>& stereo, int side) {
  std::vector<int16_t> out;
  for (size_t i = side; i < stereo.size(); i += 2) out.push_back(stereo[i]);
  return out;
}

inline int Peak(const std::vector<int16_t>& samples) {
  int peak = 0;
  for (int16_t s : samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
  return peak;
}

// Samples [from, to) of `samples`, given in milliseconds at the host's rate.
inline std::vector<int16_t> Window(const std::vector<int16_t>& samples, int fromMs, int toMs) {
  const size_t from = std::min(samples.size(), static_cast<size_t>(fromMs) * kHostRate / 1000);
  const size_t to = std::min(samples.size(), static_cast<size_t>(toMs) * kHostRate / 1000);
  return {samples.begin() + static_cast<std::ptrdiff_t>(from),
          samples.begin() + static_cast<std::ptrdiff_t>(to)};
}

// Power spectrum of the first 8192 samples (Hann window); bin i is i * kHostRate / 8192 Hz.
inline std::vector<double> PowerSpectrum(const std::vector<int16_t>& samples) {
  constexpr size_t kSize = 8192;
  std::vector<std::complex<double>> x(kSize);
  for (size_t i = 0; i < kSize && i < samples.size(); ++i) {
    const double hann = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / (kSize - 1));
    x[i] = samples[i] * hann;
  }
  for (size_t i = 1, j = 0; i < kSize; ++i) {
    size_t bit = kSize >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(x[i], x[j]);
  }
  for (size_t len = 2; len <= kSize; len <<= 1) {
    const std::complex<double> step = std::polar(1.0, -2.0 * std::numbers::pi / len);
    for (size_t i = 0; i < kSize; i += len) {
      std::complex<double> w = 1.0;
      for (size_t k = 0; k < len / 2; ++k) {
        const std::complex<double> a = x[i + k], b = x[i + k + len / 2] * w;
        x[i + k] = a + b;
        x[i + k + len / 2] = a - b;
        w *= step;
      }
    }
  }
  std::vector<double> power(kSize / 2);
  for (size_t i = 1; i < kSize / 2; ++i) power[i] = std::norm(x[i]);  // bin 0 (DC) left out
  return power;
}

// Share of the spectrum's power between `fromHz` and `toHz`.
inline double PowerShare(const std::vector<double>& power, double fromHz, double toHz) {
  double band = 0.0, total = 0.0;
  for (size_t i = 0; i < power.size(); ++i) {
    const double hz = static_cast<double>(i) * kHostRate / 8192.0;
    total += power[i];
    if (hz >= fromHz && hz < toHz) band += power[i];
  }
  return total > 0.0 ? band / total : 0.0;
}

class MusicTest : public tests::MachineTest {
 protected:
  void SetUp() override {
    host.keepAudio = true;
    MachineTest::SetUp();
    pc::SoundInit();
  }
  // The host goes with the test: nothing may play on into the next one.
  void TearDown() override { pc::StopModule(); }

  // Writes `module` as the module file.
  void WriteModule(const ModBuilder& module) const { WriteBytes(module.Bytes()); }
  void WriteBytes(const std::vector<uint8_t>& bytes) const {
    dir.Write(kModuleName, std::string(bytes.begin(), bytes.end()));
  }
  // Starts the module file on `device` as the program does (10,000 a second); returns the status.
  uint16_t Play(uint16_t device, uint8_t volumeSlide = 0, uint8_t endMode = 4) {
    uint16_t status = 99;
    pc::PlayModule(status, device, kRate, volumeSlide, endMode, kModuleName);
    return status;
  }
  // Writes `module` and starts it on `device`; fails the test unless it plays.
  void Start(const ModBuilder& module, uint16_t device) {
    WriteModule(module);
    ASSERT_EQ(Play(device), pc::kPlayOk);
  }
  // Lets `ms` of emulated time pass and returns the sound collected meanwhile (stereo).
  std::vector<int16_t> Listen(uint16_t ms) {
    const size_t from = host.Audio().size();
    EXPECT_EQ(Call([ms] { pc::Delay(ms); }), pc::kReturned);
    return {host.Audio().begin() + static_cast<std::ptrdiff_t>(from), host.Audio().end()};
  }

  tests::TempDir dir;
};

}  // namespace tests::music
