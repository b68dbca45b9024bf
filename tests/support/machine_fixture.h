// Test fixture: a fresh emulated PC on the virtual-time host for every test. Tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "hosts/virtual_time/virtual_host.h"
#include "platform/host.h"
#include "platform/machine.h"

namespace tests {

class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::InstallHost(&host);
    pc::ResetMachine(config);
  }
  // Runs `body` on the machine as it is and returns the exit code it halted with, or
  // pc::kReturned when it returned.
  int Call(const std::function<void()>& body) { return pc::CallProgram(body); }

  pc::MachineConfig config;
  hosts::vt::VirtualHost host;
};

}  // namespace tests
