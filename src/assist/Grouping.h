#pragma once
// Burst membership and the Assist verdict of one photo, kept by the Library in
// tables keyed by photo key, and the user's Assist thresholds.

#include <QString>
#include <QStringList>

#include <optional>

// How finely bursts are split where their content changes.
enum class BurstSplit { off = 0, low = 1, medium = 2, high = 3 };

std::optional<BurstSplit> burstSplitFromInt(int value);

// Only photos of bursts of two or more photos have one.
struct BurstInfo {
    int id = 0;          // burst number, in the order of the bursts' first capture
    int index = 0;       // position in the burst
    int count = 0;       // members
    QStringList members; // their photo keys

    bool operator==(const BurstInfo&) const = default;
};

struct AssistNote {
    bool suggestReject = false;
    bool bestInBurst = false;
    QStringList reasons;
    double score = 0;
    bool eyesClosed = false;
    bool badExposure = false;

    bool operator==(const AssistNote&) const = default;
};

struct AssistSettings {
    double blur = 0.4;
    bool eyes = true;
    bool exposure = true;
    bool onlyBest = false;

    bool operator==(const AssistSettings&) const = default;
};
