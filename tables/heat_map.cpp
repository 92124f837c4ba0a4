/*
 * Draws the whole map on one in-memory cairo image and then saves it as a PNG. The layout is
 * computed first, because the image size, the label margins and the bar position all depend on the
 * entry count and the longest label. Squares are written as raw pixels, and cluster lines, labels,
 * colour bar and title are drawn over them through cairo. Rows and columns both follow
 * input.order, while levels and labels stay indexed by entry, so each position is translated
 * through order before a lookup.
 */
#include "heat_map.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "all_pairs_scan.h"

namespace {

constexpr int kPad = 8;
constexpr int kBarWidth = 18;
constexpr int kBarRoom = 70;  // bar, ticks and their text
constexpr int kTitleRoom = 24;
constexpr size_t kLabelChars = 32;

// A perceptually even dark-blue to yellow scale, by ninths.
const uint32_t kAnchors[] = {0x440154, 0x482878, 0x3e4989, 0x31688e, 0x26828e,
                             0x1f9e89, 0x35b779, 0x6ece58, 0xfde725};

// Printable ASCII only (cairo takes UTF-8), at most kLabelChars.
std::string shortLabel(const std::string& label) {
  std::string text;
  // Each byte outside printable ASCII becomes one question mark, so the text keeps its byte length
  // and the margin computed from label.size() still fits. A label of 40 characters is shown as its
  // first 29 plus three dots.
  for (const char c : label) text.push_back(c >= 0x20 && c < 0x7f ? c : '?');
  if (text.size() <= kLabelChars) return text;
  return text.substr(0, kLabelChars - 3) + "...";
}

}  // namespace

uint32_t levelColour(uint8_t level) {
  const double t = level / 255.0 * 8.0;
  // Level 255 gives t = 8, which has no anchor after it; the cap at 7 makes f = 1 and lands
  // exactly on the last anchor. Level 51 gives t = 1.6, so k = 1 and f = 0.6, and red goes from 72
  // towards 62, giving 66.
  const int k = std::min(7, static_cast<int>(t));
  const double f = t - k;
  uint32_t colour = 0;
  for (int shift = 16; shift >= 0; shift -= 8) {
    const double a = (kAnchors[k] >> shift) & 0xff, b = (kAnchors[k + 1] >> shift) & 0xff;
    colour |= static_cast<uint32_t>(std::lround(a + (b - a) * f)) << shift;
  }
  return colour;
}

HeatMapLayout heatMapLayout(uint64_t entries, size_t longestLabel) {
  HeatMapLayout l;
  const uint64_t n = std::max<uint64_t>(entries, 1);
  // Integer division picks the square: 100 entries give 10 pixels with labels of size 8, 40
  // entries would give 25 and are held to 24, and above 1000 entries the quotient 0 is raised to
  // 1. Labels therefore stop beyond 125 entries. With n raised to at least 1, an empty map does
  // not divide by zero.
  l.cell = static_cast<int>(std::clamp<uint64_t>(1000 / n, 1, 24));
  if (l.cell >= 8) l.labelSize = std::min(l.cell - 2, 13);
  const size_t chars = std::min(longestLabel, kLabelChars);
  // The factor 0.62 is the width allowed per character relative to the font size: 20 characters at
  // size 8 need 99.2, rounded up to 100, plus the padding makes 108.
  l.margin = l.labelSize ? static_cast<int>(std::ceil(0.62 * l.labelSize * static_cast<double>(chars))) + kPad : 0;
  l.plotSide = static_cast<int>(n) * l.cell;
  l.plotX = kPad + l.margin;
  l.plotY = kTitleRoom + l.margin;
  l.barX = l.plotX + l.plotSide + 2 * kPad;
  l.width = std::max(l.barX + kBarRoom, 360);
  l.height = l.plotY + std::max(l.plotSide, 160) + kPad;
  return l;
}

bool writeHeatMapPng(const std::string& path, const HeatMapInput& input, std::string* error) {
  const uint64_t n = input.entries;
  size_t longest = 0;
  for (const std::string& label : input.labels) longest = std::max(longest, label.size());
  HeatMapLayout l = heatMapLayout(n, longest);
  {
    // Wide enough for the title.
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
    // The image size is fixed at creation, so the title is measured beforehand on a throwaway
    // surface, with the same font and size used to draw it at the end.
    cairo_t* measure = cairo_create(scratch);
    cairo_select_font_face(measure, "DejaVu Sans Mono", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(measure, 13);
    cairo_text_extents_t e;
    cairo_text_extents(measure, input.title.c_str(), &e);
    l.width = std::max(l.width, static_cast<int>(std::ceil(e.x_advance)) + 2 * kPad);
    cairo_destroy(measure);
    cairo_surface_destroy(scratch);
  }

  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, l.width, l.height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    *error = std::string("heat map: ") + cairo_status_to_string(cairo_surface_status(surface));
    // Cairo returns a surface object even on failure, and it is released like any other.
    cairo_surface_destroy(surface);
    return false;
  }
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);

  // The squares go straight into the pixels: n^2 rectangles would be slow.
  cairo_surface_flush(surface);
  uint32_t palette[256];
  for (int level = 0; level < 256; ++level) palette[level] = levelColour(static_cast<uint8_t>(level));
  unsigned char* data = cairo_image_surface_get_data(surface);
  // The stride is in bytes and may include padding, so the row offset is added to the byte pointer
  // before the cast to 32-bit pixels. Those pixels hold 0xRRGGBB in native byte order, the form
  // the palette uses.
  const int stride = cairo_image_surface_get_stride(surface);
  for (uint64_t r = 0; r < n; ++r) {
    const uint32_t a = input.order[r];
    for (uint64_t c = 0; c < n; ++c) {
      const uint32_t b = input.order[c];
      // The diagonal has no stored level, and levelIndex needs the smaller index first, whichever
      // way order arranged the two entries.
      const uint8_t level = a == b ? 255
                                   : (*input.levels)[a < b ? levelIndex(n, a, b) : levelIndex(n, b, a)];
      const uint32_t colour = palette[level];
      for (int y = 0; y < l.cell; ++y) {
        uint32_t* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(l.plotY + r * l.cell + y) * stride);
        std::fill(row + l.plotX + c * l.cell, row + l.plotX + (c + 1) * l.cell, colour);
      }
    }
  }
  cairo_surface_mark_dirty(surface);

  // Cluster boundaries.
  if (l.cell >= 3) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, 1);
    for (const size_t s : input.clusterStarts) {
      if (s == 0 || s >= n) continue;
      // The half pixel centres the line on a pixel column, the last one of the square before the
      // boundary: with plotX = 8, cell = 10 and s = 2, p is 27.5 and column 27 is covered.
      const double p = l.plotX + s * l.cell + 0.5 - 1;
      const double q = l.plotY + s * l.cell + 0.5 - 1;
      cairo_move_to(cr, p, l.plotY);
      cairo_line_to(cr, p, l.plotY + l.plotSide);
      cairo_move_to(cr, l.plotX, q);
      cairo_line_to(cr, l.plotX + l.plotSide, q);
    }
    cairo_stroke(cr);
  }

  cairo_select_font_face(cr, "DejaVu Sans Mono", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_source_rgb(cr, 0, 0, 0);
  if (l.labelSize) {
    cairo_set_font_size(cr, l.labelSize);
    for (uint64_t r = 0; r < n; ++r) {
      const std::string text = shortLabel(input.labels[input.order[r]]);
      cairo_text_extents_t e;
      cairo_text_extents(cr, text.c_str(), &e);
      // Text is placed by its baseline, so about a third of the font size is added to the square's
      // centre to make the letters look centred.
      const double middle = (r + 0.5) * l.cell + l.labelSize * 0.35;
      cairo_move_to(cr, l.plotX - 4 - e.x_advance, l.plotY + middle);
      cairo_show_text(cr, text.c_str());
      // The column label turns a quarter to read upwards; save and restore keep the rotation from
      // affecting the next row.
      cairo_save(cr);
      cairo_move_to(cr, l.plotX + middle, l.plotY - 4);
      cairo_rotate(cr, -M_PI / 2);
      cairo_show_text(cr, text.c_str());
      cairo_restore(cr);
    }
  }

  // Colour bar with ticks at 0, 0.25 ... 1.
  const int barTop = l.plotY, barSide = std::max(l.plotSide, 160);
  for (int y = 0; y < barSide; ++y) {
    // The top row gets level 255 and the bottom row 0. The bar is at least 160 pixels high, so the
    // divisor is never zero.
    const uint32_t colour = levelColour(static_cast<uint8_t>(std::lround(255.0 * (barSide - 1 - y) / (barSide - 1))));
    cairo_set_source_rgb(cr, ((colour >> 16) & 0xff) / 255.0, ((colour >> 8) & 0xff) / 255.0, (colour & 0xff) / 255.0);
    cairo_rectangle(cr, l.barX, barTop + y, kBarWidth, 1);
    cairo_fill(cr);
  }
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_font_size(cr, 11);
  cairo_set_line_width(cr, 1);
  for (int t = 0; t <= 4; ++t) {
    const double y = barTop + (barSide - 1) * (1.0 - t / 4.0) + 0.5;
    cairo_move_to(cr, l.barX + kBarWidth, y);
    cairo_line_to(cr, l.barX + kBarWidth + 4, y);
    cairo_stroke(cr);
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", t / 4.0);
    cairo_move_to(cr, l.barX + kBarWidth + 6, y + 4);
    cairo_show_text(cr, text);
  }
  cairo_set_font_size(cr, 13);
  cairo_move_to(cr, kPad, 17);
  cairo_show_text(cr, input.title.c_str());

  cairo_destroy(cr);
  // The status is kept before the surface is released, as it decides the result afterwards.
  const cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    *error = path + ": cannot write the heat map (" + cairo_status_to_string(status) + ")";
    return false;
  }
  return true;
}
