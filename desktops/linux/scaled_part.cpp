#include "desktops/linux/scaled_part.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace desktops {

namespace {

constexpr std::size_t kBgr = 3;

// Rounded down, as Imlib2's fixed point is: a grown pixel, a sum of 65536ths, is then Imlib2's
// own. The millionth takes up the error of a shrunk pixel's weights where it is a whole level.
std::uint8_t RoundedDown(double v) {
  return static_cast<std::uint8_t>(std::clamp(v + 1e-6, 0.0, 255.0));
}

}  // namespace

ScaleAxis::ScaleAxis(std::uint32_t source, std::int64_t outputs, std::int64_t shown_first,
                     std::int64_t shown_count) {
  const auto clamped = [source](double i) {
    return static_cast<std::uint32_t>(std::clamp(i, 0.0, static_cast<double>(source) - 1));
  };
  // Where Imlib2 puts the outputs: the whole picture scaled to outputs * source / shown_count
  // pixels, the first output at shown_first * outputs / shown_count of them, both rounded down
  // (a picture cut at its start moves by up to a pixel, as it always has on the X root).
  const std::int64_t scaled = std::max<std::int64_t>(1, outputs * source / shown_count);
  const std::int64_t start = shown_first * outputs / shown_count;
  taps_.reserve(static_cast<std::size_t>(outputs));
  if (outputs >= shown_count) {
    // Growing (or at its own size): scaled pixel i at source position i * source / scaled in
    // 16.16 fixed point (the pixel's left or top edge, not its centre), the fraction's upper 8
    // bits weighing the next pixel; from the last pixel on, the last is taken alone.
    const std::int64_t step = (std::int64_t{source} << 16) / scaled;
    for (std::int64_t o = start; o < start + outputs; ++o) {
      const std::int64_t at = o * step;
      Taps t;
      t.first = clamped(static_cast<double>(at >> 16));
      t.count = 1;
      t.first_weight = 1;
      const std::int64_t next = (at >> 8) & 0xff;
      if (next > 0 && t.first + 1 < source) {
        t.count = 2;
        t.first_weight = static_cast<float>(256 - next) / 256;
        t.last_weight = static_cast<float>(next) / 256;
      }
      taps_.push_back(t);
    }
    return;
  }
  // Shrinking: the average over the area [a, b) each scaled pixel covers; the pixels between
  // the first and the last are covered whole.
  const double scale = static_cast<double>(source) / static_cast<double>(scaled);
  for (std::int64_t o = start; o < start + outputs; ++o) {
    const double a = static_cast<double>(o) * scale;
    const double b = std::min(a + scale, static_cast<double>(source));
    const double first = std::floor(a);
    const double last = std::max(first, std::ceil(b) - 1);
    Taps t;
    t.first = clamped(first);
    t.count = clamped(last) - t.first + 1;
    t.first_weight = static_cast<float>((std::min(b, first + 1) - a) / (b - a));
    t.middle_weight = static_cast<float>(1 / (b - a));
    t.last_weight = static_cast<float>((b - last) / (b - a));
    taps_.push_back(t);
  }
}

ScaledPart::ScaledPart(const BitmapPart& part, const PlacedPart& shown)
    : part_(part),
      across_(static_cast<std::uint32_t>(part.width), shown.to.width, shown.from.x,
              shown.from.width),
      down_(static_cast<std::uint32_t>(part.height), shown.to.height, shown.from.y,
            shown.from.height) {}

bool ScaledPart::Rows(int first, int count, std::uint8_t* out, std::size_t out_stride) const {
  try {
    const std::uint32_t lowest = across_.lowest();
    const std::size_t n = across_.highest() - lowest + 1;
    const std::size_t w = across_.size();
    const bool indexed = part_.bit_count == 8;
    std::vector<std::uint8_t> stored(n * (indexed ? 1 : kBgr));
    std::vector<std::uint8_t> bgr(indexed ? n * kBgr : 0);
    // The source rows scaled across; the last two are kept, since neighbouring output rows
    // share them.
    struct Across {
      std::int64_t index = -1;
      std::vector<float> values;
    } cache[2];
    for (Across& c : cache) c.values.resize(w * kBgr);
    std::size_t older = 0;
    const auto across = [&](std::uint32_t index) -> const float* {
      for (const Across& c : cache) {
        if (c.index == index) return c.values.data();
      }
      Across& c = cache[older];
      older ^= 1;
      c.index = -1;
      if (!part_.ReadStored(static_cast<int>(lowest), static_cast<int>(index), static_cast<int>(n),
                            stored.data())) {
        return nullptr;
      }
      const std::uint8_t* row = stored.data();
      if (indexed) {
        for (std::size_t i = 0; i < n; ++i) {
          const std::uint32_t colour = part_.table[stored[i]];
          bgr[kBgr * i] = static_cast<std::uint8_t>(colour);
          bgr[kBgr * i + 1] = static_cast<std::uint8_t>(colour >> 8);
          bgr[kBgr * i + 2] = static_cast<std::uint8_t>(colour >> 16);
        }
        row = bgr.data();
      }
      float* v = c.values.data();
      for (std::size_t o = 0; o < w; ++o, v += kBgr) {
        const ScaleAxis::Taps& t = across_[o];
        const std::uint8_t* p = row + (t.first - lowest) * kBgr;
        double sum[kBgr];
        for (std::size_t k = 0; k < kBgr; ++k) sum[k] = double{t.first_weight} * p[k];
        if (t.count >= 2) {
          const std::uint8_t* last = p + (t.count - 1) * kBgr;
          for (std::size_t k = 0; k < kBgr; ++k) sum[k] += double{t.last_weight} * last[k];
        }
        if (t.count >= 3) {
          std::uint64_t middle[kBgr] = {0, 0, 0};
          for (const std::uint8_t* q = p + kBgr; q < p + (t.count - 1) * kBgr; q += kBgr) {
            middle[0] += q[0];
            middle[1] += q[1];
            middle[2] += q[2];
          }
          for (std::size_t k = 0; k < kBgr; ++k) {
            sum[k] += double{t.middle_weight} * static_cast<double>(middle[k]);
          }
        }
        for (std::size_t k = 0; k < kBgr; ++k) v[k] = static_cast<float>(sum[k]);
      }
      c.index = index;
      return c.values.data();
    };

    std::vector<double> sum(w * kBgr), middle(w * kBgr);
    for (int y = first; y < first + count; ++y, out += out_stride) {
      const ScaleAxis::Taps& t = down_[static_cast<std::size_t>(y)];
      const auto add = [&](std::vector<double>& to, std::uint32_t index, double weight) {
        const float* v = across(index);
        if (v == nullptr) return false;
        for (std::size_t k = 0; k < w * kBgr; ++k) to[k] += weight * v[k];
        return true;
      };
      std::fill(sum.begin(), sum.end(), 0.0);
      if (!add(sum, t.first, t.first_weight)) return false;
      if (t.count >= 3) {
        std::fill(middle.begin(), middle.end(), 0.0);
        for (std::uint32_t i = t.first + 1; i < t.first + t.count - 1; ++i) {
          if (!add(middle, i, 1.0)) return false;
        }
        for (std::size_t k = 0; k < w * kBgr; ++k) sum[k] += double{t.middle_weight} * middle[k];
      }
      if (t.count >= 2 && !add(sum, t.first + t.count - 1, t.last_weight)) return false;
      for (std::size_t x = 0; x < w; ++x) {
        out[4 * x] = RoundedDown(sum[kBgr * x]);
        out[4 * x + 1] = RoundedDown(sum[kBgr * x + 1]);
        out[4 * x + 2] = RoundedDown(sum[kBgr * x + 2]);
        out[4 * x + 3] = 0;
      }
    }
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

int ScalingThreads(std::int64_t width, std::int64_t height) {
  // A thread for each quarter of a million pixels of output, up to 8.
  constexpr std::int64_t kPixelsEach = 1 << 18;
  constexpr std::int64_t kMost = 8;
  const std::int64_t processors = std::max(1u, std::thread::hardware_concurrency());
  return static_cast<int>(
      std::clamp<std::int64_t>(width * height / kPixelsEach, 1, std::min(kMost, processors)));
}

bool ScaleInBands(const ScaledPart& scaled, int threads, const PutBand& put) {
  const int w = scaled.width(), h = scaled.height();
  if (w <= 0 || h <= 0) return true;
  const std::size_t stride = 4 * static_cast<std::size_t>(w);
  constexpr std::size_t kBandBytes = 1 << 18;
  const int band = static_cast<int>(
      std::clamp<std::size_t>(kBandBytes / stride, 1, static_cast<std::size_t>(h)));
  const int bands = (h + band - 1) / band;
  const auto rows_of = [&](int b) { return std::min(band, h - b * band); };
  const std::size_t band_bytes = stride * static_cast<std::size_t>(band);
  threads = std::clamp(threads, 1, bands);

  // The bands in a ring of slots: a thread takes the next band once its slot has been put, and
  // this one puts the bands in order as they are done.
  const int slots = threads == 1 ? 1 : 2 * threads;
  std::vector<std::uint8_t> pixels;
  std::vector<std::thread> workers;
  try {
    pixels.resize(band_bytes * static_cast<std::size_t>(slots));
    workers.reserve(static_cast<std::size_t>(threads));
  } catch (const std::bad_alloc&) {
    return false;
  }
  const auto slot = [&](int b) {
    return pixels.data() + band_bytes * static_cast<std::size_t>(b % slots);
  };
  std::mutex mutex;
  std::condition_variable changed;
  int next = 0;       // the next band to take
  int put_up_to = 0;  // the bands before it are put
  bool stop = false;  // a band failed, or the put did, or all are put
  std::vector<int> done(static_cast<std::size_t>(slots), -1);  // the band each slot holds
  const auto work = [&] {
    for (;;) {
      int b;
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return stop || next >= bands || next < put_up_to + slots; });
        if (stop || next >= bands) return;
        b = next++;
      }
      const bool ok = scaled.Rows(b * band, rows_of(b), slot(b), stride);
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (ok) {
          done[static_cast<std::size_t>(b % slots)] = b;
        } else {
          stop = true;
        }
      }
      changed.notify_all();
    }
  };
  if (threads > 1) {
    try {
      for (int i = 0; i < threads; ++i) workers.emplace_back(work);
    } catch (const std::system_error&) {
      // Fewer threads to be had: the ones started do the work, or this one alone.
    }
  }
  bool ok = true;
  for (int b = 0; b < bands && ok; ++b) {
    if (workers.empty()) {
      ok = scaled.Rows(b * band, rows_of(b), slot(b), stride);
    } else {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return stop || done[static_cast<std::size_t>(b % slots)] == b; });
      ok = done[static_cast<std::size_t>(b % slots)] == b;
    }
    ok = ok && put(b * band, rows_of(b), slot(b), stride);
    {
      std::lock_guard<std::mutex> lock(mutex);
      put_up_to = b + 1;
      if (!ok) stop = true;
    }
    changed.notify_all();
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    stop = true;
  }
  changed.notify_all();
  for (std::thread& t : workers) t.join();
  return ok;
}

}  // namespace desktops
