// A real-time host for one test, on the display that Xvfb gives the test binary, installed as the
// emulated PC's host with the machine reset. Tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "hosts/sdl/sdl_host.h"
#include "platform/host.h"
#include "platform/machine.h"

namespace tests::sdl {

class SdlHostTest : public ::testing::Test {
 protected:
  // The SDL audio driver the next host opens: "dummy" has no output, "disk" records to `file`.
  static void UseAudioDriver(const std::string& driver, const std::string& file = {}) {
    setenv("SDL_AUDIODRIVER", driver.c_str(), 1);
    if (!file.empty()) setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  }
  // Makes the host, installs it and resets the emulated machine. Its Run returns when the program
  // ends, unless `keepLastScreen` asks for the window to wait for a key then.
  hosts::sdl::SdlHost& MakeHost(hosts::sdl::SdlHost::Options options = {},
                                bool keepLastScreen = false) {
    options.closeAtEnd = !keepLastScreen;
    host_ = std::make_unique<hosts::sdl::SdlHost>(std::move(options));
    if (!host_->Ready()) ADD_FAILURE() << "no display: " << host_->StartError();
    pc::InstallHost(host_.get());
    pc::ResetMachine();
    return *host_;
  }
  void SetUp() override { UseAudioDriver("dummy"); }
  void TearDown() override {
    host_.reset();
    pc::InstallHost(nullptr);
  }

  std::unique_ptr<hosts::sdl::SdlHost> host_;
};

}  // namespace tests::sdl
