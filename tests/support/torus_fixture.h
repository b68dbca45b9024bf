// Test fixture: a fresh emulated PC with the torus built by InitTorus and the scene's projection
// scale set, as the torus scene has them when it draws its first frame. Tests.
#pragma once

#include <gtest/gtest.h>

#include "intro/display/primitives.h"
#include "intro/torus/torus.h"
#include "support/machine_fixture.h"

namespace tests {

class TorusTest : public tests::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    ResetTorusState();
    ASSERT_EQ(Call(InitTorus), pc::kReturned);
    ProjectionScale = 150;  // the scene's own scale
  }
  // InitTorus took ScreenBuffer from this test's heap, which the next test's reset frees.
  void TearDown() override { ScreenBuffer = nullptr; }
};

}  // namespace tests
