#include "assist/FeaturePrint.h"

#include <cmath>

FeaturePrint::FeaturePrint(std::vector<float> values)
    : values_(std::make_shared<const std::vector<float>>(std::move(values))) {}

const std::vector<float>& FeaturePrint::values() const {
    static const std::vector<float> none;
    return values_ ? *values_ : none;
}

std::optional<float> FeaturePrint::distance(const FeaturePrint& other) const {
    const std::vector<float>& a = values();
    const std::vector<float>& b = other.values();
    if (a.empty() || a.size() != b.size())
        return std::nullopt;
    // Summed in double: prints run to hundreds of values, and the scene split
    // compares distances with each other, so they should not carry the
    // rounding of a long float sum.
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    const float result = float(std::sqrt(sum));
    if (!std::isfinite(result))
        return std::nullopt;
    return result;
}

std::optional<float> FeaturePrint::sceneDistance(const FeaturePrint& other) const {
    const std::optional<float> d = distance(other);
    if (!d)
        return std::nullopt;
    const float result = float(double(*d) * double(*d) / 2.0);
    if (!std::isfinite(result))
        return std::nullopt;
    return result;
}

bool FeaturePrint::operator==(const FeaturePrint& other) const {
    return values_ == other.values_ || values() == other.values();
}
