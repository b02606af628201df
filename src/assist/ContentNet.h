#pragma once
// What is in a photo, from one pass of a neural network over it: the objects
// it shows (content labels, for search and the inspector) and a feature print
// (for the burst grouping's scene split). The network and its file stay behind
// this one interface, so another model can take its place.

#include "assist/FeaturePrint.h"
#include "assist/PhotoAnalyzer.h"

#include <QHash>
#include <QImage>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class ContentNet {
public:
    struct Result {
        // Label -> confidence (0.2...1): lower case, words apart by blanks.
        QHash<QString, double> labels;
        // Unit length, so distances between prints run from 0 to 2.
        FeaturePrint print;
        // Every class's confidence, in the network's order (CocoNames).
        std::vector<float> scores;
    };

    // Labels below this confidence are not reported.
    static constexpr float minConfidence = 0.2f;

    // The network of the installed model, made on first use. When the model
    // is missing or unreadable this is said once on the log, and every call
    // gives nothing while the rest of the analysis goes on.
    static ContentNet& shared();
    // shared() as the per-photo analyzer's content model: every class with its
    // confidence, and the print.
    static ContentModel asContentModel();
    // Where shared() looks for the model, inside the models folder.
    static QString modelPath();

    // A network from the model file at `path`; an empty path is a missing model.
    explicit ContentNet(const QString& path);
    ~ContentNet();
    ContentNet(const ContentNet&) = delete;
    ContentNet& operator=(const ContentNet&) = delete;

    bool isAvailable() const;
    // Why the network is not available, in a sentence; empty when it is.
    QString problem() const;

    // Labels and print from one pass, or none without a model or an image.
    // Safe to call from several threads at once: each call borrows a network
    // of its own, so the analysis workers do not wait for each other.
    std::optional<Result> run(const QImage& image) const;
    QHash<QString, double> labels(const QImage& image) const;
    std::optional<FeaturePrint> featurePrint(const QImage& image) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
