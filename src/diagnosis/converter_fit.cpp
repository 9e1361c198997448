/*
 * Judges one A/D converter from its line of samples. One pass gathers the largest distance from
 * the ideal ramp and the sums for a least-squares line, and a second takes the noise around that
 * line. The flat-line test runs before the clipping test, which changes only a converter still
 * held as working. Each call builds its own result, so calls share no state.
 */
#include "diagnosis/converter_fit.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace diagnosis {

namespace {

struct Reference {
    int pixel, value;
};
constexpr Reference kCheckPoints[] = {{0, 0}, {128, 0x28}, {256, 0x50}, {384, 0x78}, {511, 0xA0}};
constexpr int kZeroLimit = 3;

}  // namespace

const char* converterStateName(ConverterState state) {
    switch (state) {
        case ConverterState::Working:
            return "working";
        case ConverterState::Dead:
            return "dead";
        case ConverterState::Stuck:
            return "stuck";
        case ConverterState::Saturated:
            return "saturated";
    }
    return "working";
}

ConverterFit fitConverter(int converter, const uint8_t* samples, int count, int band) {
    ConverterFit fit;
    fit.converter = converter;
    if (count <= 0) return fit;

    for (const auto& ref : kCheckPoints) {
        if (ref.pixel >= count) continue;
        CheckPointMargin p;
        p.pixel = ref.pixel;
        p.sample = samples[ref.pixel];
        // Pixel 0 ignores the band and accepts 0 to 3. With a band of 4, pixel 128 accepts 36 to
        // 44, so a sample of 43 has margin 1 and a sample of 46 has margin -2.
        p.low = ref.pixel == 0 ? 0 : ref.value - band;
        p.high = ref.pixel == 0 ? kZeroLimit : ref.value + band;
        p.margin = std::min(p.sample - p.low, p.high - p.sample);
        fit.points.push_back(p);
    }

    const auto [lo, hi] = std::minmax_element(samples, samples + count);
    if (*lo == *hi) {
        // One value over a ramp of 0 to 160 counts: nothing follows the input.
        fit.stuckValue = *lo;
        fit.state = *lo == 0     ? ConverterState::Dead
                    : *lo == 255 ? ConverterState::Saturated
                                 : ConverterState::Stuck;
    }

    // Least squares of sample against ideal over the samples the converter did not clip.
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int n = 0;
    for (int i = 0; i < count; ++i) {
        const int y = samples[i];
        const double x = i * kIdealCountsPerPixel;
        const double deviation = y - x;
        if (std::abs(deviation) > std::abs(fit.maxDeviation) || i == 0) {
            fit.maxDeviation = deviation;
            fit.maxDeviationPixel = i;
        }
        // Clipped samples would bend the slope, so they stay out of the fit, yet they still count
        // for the largest deviation above.
        if (y == 0 || y == 255) continue;
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
        ++n;
    }
    fit.fittedSamples = n;
    // With 512 samples, 51 unclipped ones trigger this and 52 do not.
    if (fit.state == ConverterState::Working && n * 10 < count) {
        // Nearly every sample clipped: the converter sits at one end of its range.
        fit.state = *hi == 0 ? ConverterState::Dead : ConverterState::Saturated;
        fit.stuckValue = *hi == 0 ? 0 : 255;
    }
    // The fit needs two different positions; otherwise gain, offset and noise stay 0. A constant
    // reading of 40 fits with gain 0 and offset 40.
    const double det = n * sxx - sx * sx;
    if (n >= 2 && det > 0) {
        fit.gain = (n * sxy - sx * sy) / det;
        fit.offsetLsb = (sy - fit.gain * sx) / n;
        double ss = 0;
        for (int i = 0; i < count; ++i) {
            const int y = samples[i];
            if (y == 0 || y == 255) continue;
            const double r = y - (fit.gain * i * kIdealCountsPerPixel + fit.offsetLsb);
            ss += r * r;
        }
        fit.noiseRms = std::sqrt(ss / n);
    }
    return fit;
}

}  // namespace diagnosis
