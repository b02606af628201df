/*
 * Maps a class index to its readable name through a fixed table built at compile time. The
 * position in the table is the index, so reordering the entries would relabel the scores that
 * callers look up by number.
 */
#include "assist/CocoNames.h"

#include <array>

namespace CocoNames {

namespace {

// A surplus entry would fail to compile, but a lacking one would leave an empty name at the end.
constexpr std::array<std::string_view, count> names{
    "person",         "bicycle",    "car",           "motorcycle",    "airplane",     "bus",           "train",
    "truck",          "boat",       "traffic light", "fire hydrant",  "stop sign",    "parking meter", "bench",
    "bird",           "cat",        "dog",           "horse",         "sheep",        "cow",           "elephant",
    "bear",           "zebra",      "giraffe",       "backpack",      "umbrella",     "handbag",       "tie",
    "suitcase",       "frisbee",    "skis",          "snowboard",     "sports ball",  "kite",          "baseball bat",
    "baseball glove", "skateboard", "surfboard",     "tennis racket", "bottle",       "wine glass",    "cup",
    "fork",           "knife",      "spoon",         "bowl",          "banana",       "apple",         "sandwich",
    "orange",         "broccoli",   "carrot",        "hot dog",       "pizza",        "donut",         "cake",
    "chair",          "couch",      "potted plant",  "bed",           "dining table", "toilet",        "tv",
    "laptop",         "mouse",      "remote",        "keyboard",      "cell phone",   "microwave",     "oven",
    "toaster",        "sink",       "refrigerator",  "book",          "clock",        "vase",          "scissors",
    "teddy bear",     "hair drier", "toothbrush",
};

}  // namespace

std::string_view name(int index) {
    // Both bounds are tested while the index is still signed; -1 cast to size_t would become a
    // huge offset.
    if (index < 0 || index >= count)
        return {};
    // The view points into a string literal, so it stays valid for the whole run.
    return names[size_t(index)];
}

}  // namespace CocoNames
