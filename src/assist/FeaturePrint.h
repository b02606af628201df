#pragma once
// A photo's visual fingerprint: a vector of numbers that the analysis makes
// from a small version of the picture, so that two frames of one scene lie
// close together and a change of scene lies far apart. Only distances between
// prints mean anything; their absolute scale does not.

#include <memory>
#include <optional>
#include <vector>

class FeaturePrint {
public:
    FeaturePrint() = default;
    explicit FeaturePrint(std::vector<float> values);

    // Copies share the numbers, so lists of prints are cheap to hand to
    // another thread; a print never changes once made.
    const std::vector<float>& values() const;
    bool isEmpty() const { return values().empty(); }

    // The Euclidean distance to another print, or none when the two cannot be
    // measured against each other: either is empty, their lengths differ, or
    // a value is not a finite number.
    std::optional<float> distance(const FeaturePrint& other) const;
    // How far apart two scenes are for the scene split: half the squared
    // distance, which for the network's unit-length prints is the cosine
    // distance 1 - cos(angle). Its spread from frame to frame of one scene
    // and across a change of subject is what the split's multiples of the
    // median are set for. None when the distance is none.
    std::optional<float> sceneDistance(const FeaturePrint& other) const;

    bool operator==(const FeaturePrint& other) const;

private:
    std::shared_ptr<const std::vector<float>> values_;
};
