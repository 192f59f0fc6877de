// Area-averaging resampling, one axis after the other, a row at a time.
//
// Along an axis of s old pixels and d new ones, new pixel i covers
// [i * s, (i + 1) * s) in units of 1/d of an old pixel, and old pixel j
// covers [j * d, (j + 1) * d): their overlap, over s, is j's weight in i,
// in exact integers. The rows are resampled in the order that costs less:
// each new row from the old rows it covers (accumulated across the whole
// old width, then resampled across), or from old rows resampled across
// first (each once, the last one kept for the next new row).
#include "figures/scale.h"

#include <algorithm>
#include <vector>

namespace figures {

namespace {

// Weights of the old pixels in each new one along one axis.
struct AxisWeights {
  std::vector<int32_t> first;   // first old pixel of new pixel i
  std::vector<int32_t> count;   // how many
  std::vector<size_t> offset;   // where its weights start in weights
  std::vector<float> weights;   // summing to 1 for each new pixel
};

AxisWeights WeighAxis(int32_t oldSize, int32_t newSize) {
  AxisWeights w;
  const int64_t s = oldSize, d = newSize;
  w.first.resize(static_cast<size_t>(newSize));
  w.count.resize(static_cast<size_t>(newSize));
  w.offset.resize(static_cast<size_t>(newSize));
  w.weights.reserve(static_cast<size_t>(oldSize + newSize));
  for (int64_t i = 0; i < d; ++i) {
    const int64_t lo = i * s, hi = (i + 1) * s;
    const int64_t j0 = lo / d, j1 = (hi + d - 1) / d;  // old pixels j0 .. j1 - 1
    w.first[static_cast<size_t>(i)] = static_cast<int32_t>(j0);
    w.count[static_cast<size_t>(i)] = static_cast<int32_t>(j1 - j0);
    w.offset[static_cast<size_t>(i)] = w.weights.size();
    for (int64_t j = j0; j < j1; ++j) {
      const int64_t overlap = std::min(hi, (j + 1) * d) - std::max(lo, j * d);
      w.weights.push_back(static_cast<float>(overlap) / static_cast<float>(s));
    }
  }
  return w;
}

// One old row as premultiplied samples, accumulated with a weight.
void AddOldRow(const uint8_t* row, int32_t width, float weight, float* into) {
  for (int32_t x = 0; x < width; ++x, row += 4, into += 4) {
    const float a = row[3] * weight;
    into[0] += row[0] * a;
    into[1] += row[1] * a;
    into[2] += row[2] * a;
    into[3] += a;
  }
}

// A row of premultiplied samples resampled across into another.
void ResampleAcross(const float* in, const AxisWeights& w, int32_t newWidth, float* out) {
  for (int32_t i = 0; i < newWidth; ++i, out += 4) {
    out[0] = out[1] = out[2] = out[3] = 0;
    const float* weight = w.weights.data() + w.offset[static_cast<size_t>(i)];
    const float* p = in + static_cast<size_t>(w.first[static_cast<size_t>(i)]) * 4;
    for (int32_t k = 0; k < w.count[static_cast<size_t>(i)]; ++k, p += 4) {
      out[0] += p[0] * weight[k];
      out[1] += p[1] * weight[k];
      out[2] += p[2] * weight[k];
      out[3] += p[3] * weight[k];
    }
  }
}

uint8_t Byte(float v) { return static_cast<uint8_t>(std::clamp(v + 0.5f, 0.0f, 255.0f)); }

// Premultiplied samples back to the raster's bytes.
void StoreRow(const float* in, int32_t width, uint8_t* out) {
  for (int32_t x = 0; x < width; ++x, in += 4, out += 4) {
    const float a = in[3];
    if (a <= 0) {
      out[0] = out[1] = out[2] = out[3] = 0;
      continue;
    }
    out[0] = Byte(in[0] / a);
    out[1] = Byte(in[1] / a);
    out[2] = Byte(in[2] / a);
    out[3] = Byte(a);
  }
}

}  // namespace

bool ScaleRaster(const Raster& in, int32_t width, int32_t height, Raster& out, std::string& error) {
  if (in.width < 1 || in.height < 1 ||
      in.rgba.size() != static_cast<size_t>(in.width) * static_cast<size_t>(in.height) * 4) {
    error = "the picture to scale is empty";
    return false;
  }
  if (!AllocateRaster(width, height, out, error)) return false;
  if (in.width == width && in.height == height) {
    out.rgba = in.rgba;
    return true;
  }
  const AxisWeights across = WeighAxis(in.width, width), down = WeighAxis(in.height, height);
  const int64_t sw = in.width, sh = in.height, dw = width, dh = height;
  const size_t oldStride = static_cast<size_t>(sw) * 4, newStride = static_cast<size_t>(dw) * 4;
  // Work of each order, in samples touched.
  const int64_t downFirst = (sh + dh) * sw + dh * (sw + dw);
  const int64_t acrossFirst = sh * (sw + dw) + (sh + dh) * dw;
  std::vector<float> sum(static_cast<size_t>(std::max(sw, dw)) * 4);

  if (downFirst <= acrossFirst) {
    std::vector<float> across_(newStride);
    for (int32_t y = 0; y < height; ++y) {
      std::fill(sum.begin(), sum.end(), 0.0f);
      const float* weight = down.weights.data() + down.offset[static_cast<size_t>(y)];
      for (int32_t k = 0; k < down.count[static_cast<size_t>(y)]; ++k)
        AddOldRow(in.rgba.data() + static_cast<size_t>(down.first[static_cast<size_t>(y)] + k) * oldStride,
                  in.width, weight[k], sum.data());
      ResampleAcross(sum.data(), across, width, across_.data());
      StoreRow(across_.data(), width, out.rgba.data() + static_cast<size_t>(y) * newStride);
    }
    return true;
  }

  // Across first: each old row once, premultiplied and resampled across.
  std::vector<float> premultiplied(oldStride), row(newStride);
  int32_t rowMade = -1;
  for (int32_t y = 0; y < height; ++y) {
    std::fill(sum.begin(), sum.begin() + static_cast<std::ptrdiff_t>(newStride), 0.0f);
    const float* weight = down.weights.data() + down.offset[static_cast<size_t>(y)];
    for (int32_t k = 0; k < down.count[static_cast<size_t>(y)]; ++k) {
      const int32_t j = down.first[static_cast<size_t>(y)] + k;
      if (j != rowMade) {
        std::fill(premultiplied.begin(), premultiplied.end(), 0.0f);
        AddOldRow(in.rgba.data() + static_cast<size_t>(j) * oldStride, in.width, 1.0f, premultiplied.data());
        ResampleAcross(premultiplied.data(), across, width, row.data());
        rowMade = j;
      }
      for (size_t i = 0; i < newStride; ++i) sum[i] += row[i] * weight[k];
    }
    StoreRow(sum.data(), width, out.rgba.data() + static_cast<size_t>(y) * newStride);
  }
  return true;
}

}  // namespace figures
