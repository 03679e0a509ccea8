// Shared set-up for the glow effect tests: the off-screen display with its
// capture textures, and frames drawn with the 2D layer.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>

// Opens the display and the capture textures (again after a reopen), resets
// the 2D layer and selects alpha blending; resets the layer afterwards.
class GlowTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// The whole display in one colour at alpha 1.
void FillFrame(int32_t red, int32_t green, int32_t blue);

// Every pixel distinct from its neighbours: red and blue vary by column, green
// by row. Leaves alpha blending and white selected.
void DrawPattern();
