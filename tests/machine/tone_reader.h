// tone_reader.h - reads tones back out of the machine's audio without the
// writer's code: a 16-bit mono PCM WAV reader, the period by autocorrelation,
// the amplitude of one component, and the gains the output stages give a
// tone at the output rate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr double TONE_CPU_HZ = 1789772.6666666667;  // NTSC CPU clock
constexpr double TONE_FULL_SCALE = 30000.0;         // output sample of mixer level 1.0

double tone_rate();                                  // the output rate the tones are measured at
double tone_stage_gain(int32_t stage, double hz);    // output stage filters and the per-sample averaging
std::vector<double> tone_without_mean(const std::vector<int16_t>& s);
// Period in samples between min_lag and max_lag; 0 when nothing repeats.
double tone_period_in_samples(const std::vector<double>& x, size_t min_lag, size_t max_lag);
double tone_amplitude_at(const std::vector<double>& x, double hz);  // over whole periods
bool tone_read_wav(const std::string& path, uint32_t* rate, std::vector<int16_t>* samples);
