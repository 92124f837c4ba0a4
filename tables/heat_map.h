// Heat map of an all-pairs matrix as a PNG drawn with cairo: one square per
// pair in the given entry order, coloured by its byte level on a fixed scale
// (normalised score 0 to 1), the diagonal at the top of the scale, lines
// between clusters, a colour bar, and entry labels on both axes when the
// squares are large enough to carry them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct HeatMapLayout {
  int cell = 1;           // square side in pixels
  int labelSize = 0;      // font size (at most 13); 0: no labels
  int margin = 0;         // room for the labels left of and above the plot
  int plotX = 0, plotY = 0, plotSide = 0;
  int barX = 0;           // the colour bar's left edge
  int width = 0, height = 0;
};

// Squares of 24 pixels down to 1, so the plot is about 1000 pixels wide
// (wider only at one pixel per square); labels from squares of 8 pixels,
// their margin from the longest label (at most 32 characters shown); at
// least 360 pixels wide for the title.
HeatMapLayout heatMapLayout(uint64_t entries, size_t longestLabel);

struct HeatMapInput {
  uint64_t entries = 0;
  const std::vector<uint8_t>* levels = nullptr;  // upper triangle (levelIndex)
  std::vector<uint32_t> order;                   // entries, top to bottom and left to right
  std::vector<size_t> clusterStarts;             // positions in order where a cluster begins
  std::vector<std::string> labels;               // by entry
  std::string title;
};

// Writes the PNG; false with a reason when cairo fails (too large, cannot write).
bool writeHeatMapPng(const std::string& path, const HeatMapInput& input, std::string* error);

// The colour of a level on the scale, 0xRRGGBB.
uint32_t levelColour(uint8_t level);
