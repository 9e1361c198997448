#pragma once
// The external loop's converters judged from the line of samples the test received: a
// straight-line fit against the ideal ramp, the largest deviation, the noise, the margins of
// the check points, and whether a converter answers at all.
#include <cstdint>
#include <string>
#include <vector>

namespace diagnosis {

// The ideal ramp's reading at a pixel: D/A code 0x8000 + 64 i is i x 5/512 V, and the A/D
// converter gives 32 counts per volt, so 160/512 counts per pixel.
inline constexpr double kIdealCountsPerPixel = 160.0 / 512.0;

enum class ConverterState { Working, Dead, Stuck, Saturated };

struct CheckPointMargin {
    int pixel = 0;
    int sample = 0;
    int low = 0, high = 0;  // the band, inclusive
    int margin = 0;         // counts inside the band (negative: outside by that much)
};

struct ConverterFit {
    int converter = 1;
    ConverterState state = ConverterState::Working;
    int stuckValue = 0;       // the one value a dead, stuck or saturated converter reads
    double gain = 0;          // 1.0 for a perfect converter
    double offsetLsb = 0;     // counts at pixel 0 of the fitted line
    double maxDeviation = 0;  // the sample's largest distance from the ideal ramp (signed)
    int maxDeviationPixel = 0;
    double noiseRms = 0;    // RMS of the residual around the fitted line
    int fittedSamples = 0;  // samples neither clipped at 0 nor at 255
    std::vector<CheckPointMargin> points;
};

// band: the tolerance band in counts; the check points are the test's (pixel 0 with its fixed
// zero limit of 3, then 128, 256, 384 and 511 against 0x28, 0x50, 0x78 and 0xA0).
ConverterFit fitConverter(int converter, const uint8_t* samples, int count, int band);

const char* converterStateName(ConverterState state);

}  // namespace diagnosis
