#pragma once
// Turns one image file into its PhotoAnalysis: a working image of at most 1024
// pixels, the pixel measures on its grey rendering, and the models (faces and
// eyes, text, content labels and feature print) run on it. This is the
// expensive step; the analyzer cache calls it once per photo and file size.
//
// Thread-safe: run() may be called from many threads at once. Each model is
// loaded once, on first use, and every thread gets its own instance of the
// parts that keep state while they work.

#include "assist/Analysis.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// Which parts of the analysis to make. The pixel measures are always made.
struct AnalysisRequests {
    bool faces = true;    // faces, eye points and openness, capture quality
    bool text = true;     // text read from the photo
    bool content = true;  // content labels and the feature print

    static AnalysisRequests all() { return {}; }
    static AnalysisRequests measuresOnly() { return {false, false, false}; }
    // What the Assist notes and Auto Cull need: the measures, faces and eyes.
    static AnalysisRequests assistParts() { return {true, false, false}; }
    bool operator==(const AnalysisRequests&) const = default;
};

// What a content network says about one working image: its classifications
// as the network names them, with their confidence, and the feature print.
struct ContentObservation {
    QString identifier;  // "hot_air_balloon"
    float confidence = 0;
};
struct ContentResult {
    QList<ContentObservation> classifications;
    std::optional<FeaturePrint> featurePrint;
};
// The content network behind the labels and feature print. Called from many
// threads at once; none when it cannot look at this image.
using ContentModel = std::function<std::optional<ContentResult>(const QImage& working)>;

class FaceDetector;
class EyeOpenness;
class TextReader;

class PhotoAnalyzer {
public:
    // The working image's long edge for the analysis.
    static constexpr int workingMaxPixel = 1024;

    // Where the models are: the face detector's network, the face shape model
    // and the folder of the text engine's data (empty: the engine's own).
    struct ModelPaths {
        QString faces;
        QString shapes;
        QString textData;
        // The installed models (ModelFiles, the system's dlib data).
        static ModelPaths installed();
    };

    // A missing model is said once and the rest of the analysis goes on
    // without it.
    PhotoAnalyzer();
    explicit PhotoAnalyzer(const ModelPaths& models);
    ~PhotoAnalyzer();
    PhotoAnalyzer(const PhotoAnalyzer&) = delete;
    PhotoAnalyzer& operator=(const PhotoAnalyzer&) = delete;

    // The instance the application uses.
    static PhotoAnalyzer& shared();

    // The analysis of an image file (a photo's display file); none when it
    // cannot be decoded.
    std::optional<PhotoAnalysis> run(const QString& path, AnalysisRequests requests = AnalysisRequests::all()) const;
    // The same for a working image already in hand; `statedLongEdge` is the
    // file's own long edge when known.
    std::optional<PhotoAnalysis> analyze(const QImage& working, AnalysisRequests requests,
                                         std::optional<int> statedLongEdge = std::nullopt) const;

    // The analysis in two passes. The first makes the Assist parts
    // (AnalysisRequests::assistParts) and gives back the working image with
    // them, marked partial; the rest adds the text, labels and feature print
    // to such a result, on the working image when one is given, else on one
    // decoded anew. Together they make what run() makes.
    struct FirstPass {
        PhotoAnalysis analysis;
        QImage working;
    };
    std::optional<FirstPass> runFirstPass(const QString& path) const;
    std::optional<PhotoAnalysis> runRest(const QString& path, const QImage& working, PhotoAnalysis first) const;

    // The upright working image of a file, at most maxPixel long: the preview
    // the file stores when it is at least two thirds of that, else a decode of
    // the image itself, so a RAW file with a good preview is never developed.
    static std::optional<QImage> decode(const QString& path, int maxPixel);
    // The long edge the file's metadata states, when it states one.
    static std::optional<int> pixelLongEdge(const QString& path);

    // Labels and feature print come from this network when one is set; set it
    // before analyses start or between them.
    void setContentModel(ContentModel model);

    // What the analysis cannot do on this computer, one plain sentence each
    // ("Faces are not detected: the face model … is missing."). Empty when
    // everything is there. Loads the models when they were not yet loaded.
    QStringList unavailable() const;

private:
    void readTextAndContent(const QImage& working, AnalysisRequests requests, PhotoAnalysis& result) const;

    struct Private;
    std::unique_ptr<Private> d;
};

namespace AnalysisRules {

// The labels kept from a classification: confidence at least 0.2, the name
// with "_" turned into spaces and lower-cased; a later duplicate replaces an
// earlier one.
QHash<QString, double> labels(const QList<ContentObservation>& classifications);

// The shape model's eye outlines never quite close, and open ones come out
// taller than a face outline traced by hand; scaled by this, an eye reads as
// closed below 0.13 as the Assist notes expect. Measured on the sample
// faces, open eyes give outline ratios of 0.24 and more and painted-shut ones
// 0.12; the scale puts 0.13 halfway between (a ratio of 0.18), so neither
// sits within 0.04 of the threshold.
inline constexpr double opennessScale = 0.72;
double calibratedOpenness(double outlineRatio);

// How well a face is captured, 0…1: the sharpness of the face (half its
// weight; 50 grey levels squared gives half marks), its size (full marks
// from 160 pixels of the 1024-pixel working image), how sure the detector is
// (0.5 gives nothing, 1 full marks) and how squarely it faces the camera,
// the last three a fifth each. The Assist notes rank a photo's main faces by
// it, so the frame where faces are sharp, large and turned to the camera
// scores best in its burst.
double faceQuality(double detectorScore, double sharpness, double longEdgePixels, double frontal);

// Faces sorted by normalised area, largest first; equal areas keep their order.
void sortFaces(QList<FaceInfo>& faces);

}  // namespace AnalysisRules
