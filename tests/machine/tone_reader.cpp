// tone_reader.cpp - see tone_reader.h.
#include "tests/machine/tone_reader.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>

#include "runner/cyc/machine/audio_out.h"

namespace {

constexpr double PI = std::numbers::pi;
constexpr double RATE = AUDIO_DEFAULT_RATE;

// Gains of the first-order filters as they run at the output rate:
// high-pass y = a (y' + x - x'), low-pass y = y' + b (x - y').
double omega(double hz) { return 2 * PI * hz / RATE; }
double highpass_gain(double cutoff_hz, double hz) {
    const double rc = 1 / (2 * PI * cutoff_hz), dt = 1 / RATE, a = rc / (rc + dt), w = omega(hz);
    return a * 2 * std::sin(w / 2) / std::sqrt(1 - 2 * a * std::cos(w) + a * a);
}
double lowpass_gain(double cutoff_hz, double hz) {
    const double rc = 1 / (2 * PI * cutoff_hz), dt = 1 / RATE, b = dt / (rc + dt), w = omega(hz);
    return b / std::sqrt(1 - 2 * (1 - b) * std::cos(w) + (1 - b) * (1 - b));
}
// Each sample is the average of the CPU cycles since the last one.
double averaging_gain(double hz) { return std::sin(PI * hz / RATE) / (PI * hz / RATE); }

}  // namespace

double tone_stage_gain(int32_t stage, double hz) {
    const double filters = stage == AUDIO_STAGE_FAMICOM
                               ? highpass_gain(37, hz)
                               : highpass_gain(90, hz) * highpass_gain(440, hz) * lowpass_gain(14000, hz);
    return filters * averaging_gain(hz);
}

double tone_rate() { return RATE; }

namespace {

double autocorrelation(const std::vector<double>& x, size_t window, size_t lag) {
    double r = 0;
    for (size_t n = 0; n < window; ++n) r += x[n] * x[n + lag];
    return r;
}

}  // namespace


std::vector<double> tone_without_mean(const std::vector<int16_t>& s) {
    double mean = 0;
    for (int16_t v : s) mean += v;
    mean /= double(s.size());
    std::vector<double> x(s.size());
    for (size_t i = 0; i < s.size(); ++i) x[i] = s[i] - mean;
    return x;
}

// Period in samples: the first lag whose autocorrelation is near the best,
// refined by finding the same peak at the 40th multiple of the lag.
double tone_period_in_samples(const std::vector<double>& x, size_t min_lag, size_t max_lag) {
    const size_t k = 40;
    const size_t window = x.size() - (k + 1) * max_lag;
    std::vector<double> r(max_lag + 2, 0.0);
    double best = 0;
    for (size_t lag = min_lag; lag <= max_lag + 1; ++lag) {
        r[lag] = autocorrelation(x, window, lag);
        best = std::max(best, r[lag]);
    }
    size_t coarse = 0;
    for (size_t lag = min_lag + 1; lag <= max_lag && !coarse; ++lag)
        if (r[lag] >= 0.9 * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1]) coarse = lag;
    if (!coarse) return 0;

    const size_t centre = k * coarse, reach = k / 2 + 2;
    size_t fine = centre;
    double fine_r = -1e300;
    for (size_t lag = centre - reach; lag <= centre + reach; ++lag) {
        const double v = autocorrelation(x, window, lag);
        if (v > fine_r) fine_r = v, fine = lag;
    }
    // Parabola through the peak and its neighbours.
    const double left = autocorrelation(x, window, fine - 1), right = autocorrelation(x, window, fine + 1);
    const double offset = 0.5 * (left - right) / (left - 2 * fine_r + right);
    return (double(fine) + offset) / double(k);
}

// Amplitude of the component at hz, over a whole number of its periods.
double tone_amplitude_at(const std::vector<double>& x, double hz) {
    const double period = RATE / hz;
    const size_t n = size_t(std::floor(double(x.size()) / period) * period);
    std::complex<double> sum;
    for (size_t i = 0; i < n; ++i) sum += x[i] * std::polar(1.0, -2 * PI * hz * double(i) / RATE);
    return 2 / double(n) * std::abs(sum);
}

// A 16-bit mono PCM WAV file, read without the writer's code.
bool tone_read_wav(const std::string& path, uint32_t* rate, std::vector<int16_t>* samples) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> b{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto u16 = [&](size_t o) { return uint32_t(b[o] | b[o + 1] << 8); };
    auto u32 = [&](size_t o) { return u16(o) | u16(o + 2) << 16; };
    if (b.size() < 44 || std::memcmp(b.data(), "RIFF", 4) || std::memcmp(b.data() + 8, "WAVE", 4)) return false;
    if (u32(4) != b.size() - 8) return false;
    size_t at = 12;
    bool have_fmt = false;
    while (at + 8 <= b.size()) {
        const uint32_t size = u32(at + 4);
        if (at + 8 + size > b.size()) return false;
        if (!std::memcmp(b.data() + at, "fmt ", 4)) {
            if (size < 16 || u16(at + 8) != 1 || u16(at + 10) != 1 || u16(at + 22) != 16) return false;
            *rate = u32(at + 12);
            have_fmt = true;
        } else if (!std::memcmp(b.data() + at, "data", 4) && have_fmt) {
            samples->resize(size / 2);
            for (size_t i = 0; i < samples->size(); ++i) (*samples)[i] = int16_t(u16(at + 8 + 2 * i));
            return true;
        }
        at += 8 + size + (size & 1);
    }
    return false;
}

