#pragma once
// The sentence with which the Match GPX sheet says what its place button
// will do, before anything changes.

#include <QString>

// matches: photos to place; of: all photos of the folder; alreadyPlaced:
// photos taken during the track that keep the location they have.
QString gpxSummary(int matches, int of, int alreadyPlaced);
