/*
 * Turns the analyses of a shoot into one note per photo, with a score, reasons for rejecting it
 * and a mark on the best frame of each burst. It works in passes whose order matters: reference
 * values for the shoot and for each burst are gathered over all photos first, then each photo is
 * scored against them, and only then are the best frames marked and, if asked for, the others
 * rejected. Photos without an analysis get no note and do not influence the references.
 */
#include "assist/Assist.h"

#include "model/Model.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace Assist {

namespace {

// What one burst's members give the comparison of each of them.
struct BurstRef {
    double sharpFaces = 0;  // sharpest subject among members with main faces
    int faceFrames = 0;     // members with main faces
    double sharpWhole = 0;  // sharpest whole photo
    int longEdge = 0;       // largest long edge
    QList<double> means;    // mean brightness of every measured member
};

// Points into the caller's keys and analysis table, so it is valid only while those stay
// unchanged. The main faces are held here so that they are worked out once.
struct Analysed {
    const QString* key;
    const PhotoAnalysis* analysis;
    QList<FaceInfo> mainFaces;
};

// The value at the 90th percentile of an ascending list.
template <typename T>
T ninetieth(std::vector<T> values) {
    // Sorts its own copy, so the caller's order does not matter. The list must not be empty, as n
    // - 1 would wrap. 8 values give index 7, the largest; 20 give index 18, the second largest.
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return values[std::min(n - 1, size_t(std::floor(0.9 * double(n))))];
}

// The shoot's reference sharpness: none for fewer than 8 values; never below 1.
std::optional<double> reference(const std::vector<double>& values) {
    if (values.size() < 8)
        return std::nullopt;
    return std::max(ninetieth(values), 1.0);
}

// The subject sharpness of the photos with (or without) main faces; only the
// large ones when there are enough of them, so small copies do not set the bar.
std::vector<double> pool(const std::vector<Analysed>& photos, bool faces) {
    std::vector<double> all;
    std::vector<double> large;
    for (const Analysed& a : photos) {
        // Skips the photos of the other kind: those without main faces when faces is true, those
        // with them when it is false.
        if (a.mainFaces.isEmpty() == faces)
            continue;
        const double s = a.analysis->subjectSharpness();
        all.push_back(s);
        // A long edge of 0 means the size is not known, and such a photo counts as large. Below 8
        // large ones, the number reference asks for, everything is used: 7 large and 20 small give
        // all 27.
        if (a.analysis->longEdge == 0 || a.analysis->longEdge >= 800)
            large.push_back(s);
    }
    return large.size() >= 8 ? large : all;
}

int closedCount(const QList<FaceInfo>& faces) {
    // A face whose eyes were not measured does not count as closed.
    return int(std::count_if(faces.begin(), faces.end(),
                             [](const FaceInfo& f) { return f.eyeOpenness && *f.eyeOpenness < closedEyes; }));
}

}  // namespace

double stops(double mean, double reference) {
    // Each doubling of the mean gives 2.2: 0.5 against 0.25 is 2.2, the reverse -2.2. The floor of
    // 0.005 keeps the logarithm finite for a black picture.
    return 2.2 * std::log2(std::max(mean, 0.005) / std::max(reference, 0.005));
}

bool tooDark(const Exposure& e) {
    // Both must hold: a night scene with a mean of 0.08 but bright lights at 0.9 is not too dark.
    return e.mean < 0.12 && e.high < 0.5;
}

bool tooBright(const Exposure& e) {
    return (e.mean > 0.8 && e.low > 0.4) || (e.mean > 0.7 && e.clipped > 0.3);
}

std::optional<QString> exposureReason(const std::optional<Exposure>& exposure,
                                      const std::optional<QList<double>>& burst) {
    if (!exposure)
        return std::nullopt;
    // From three measured frames on, only the burst's median decides, so a burst that is dark
    // throughout gives no reason. For means of 0.2, 0.21 and 0.4 the median is 0.21, and the last
    // frame is about 2.0 stops brighter. An even count takes the upper of the two middle values.
    if (burst && burst->size() > 2) {
        QList<double> sorted = *burst;
        std::sort(sorted.begin(), sorted.end());
        const double d = stops(exposure->mean, sorted[sorted.size() / 2]);
        if (std::abs(d) < 1.3)
            return std::nullopt;
        const QString amount = QString::asprintf("%.1f", std::abs(d));
        return d > 0 ? QStringLiteral("Too bright: about ") + amount +
                           QStringLiteral(" stops brighter than the rest of its burst")
                     : QStringLiteral("Too dark: about ") + amount +
                           QStringLiteral(" stops darker than the rest of its burst");
    }
    if (tooDark(*exposure))
        return QStringLiteral("Too dark: almost nothing above the shadows");
    if (tooBright(*exposure)) {
        // The second rule of tooBright implies more than 30 % clipped, so the other wording is
        // reached only through the first, with a high mean and no dark tones.
        if (exposure->clipped >= 0.05)
            return QStringLiteral("Too bright: ") + QString::number(qint64(std::round(exposure->clipped * 100))) +
                   QStringLiteral("% of the photo is blown out");
        return QStringLiteral("Too bright: no dark tones anywhere");
    }
    return std::nullopt;
}

QHash<QString, AssistNote> notes(const QStringList& keys, const QHash<QString, PhotoAnalysis>& analysis,
                                 const QHash<QString, BurstInfo>& bursts, const AssistSettings& settings) {
    QHash<QString, AssistNote> result;
    std::vector<Analysed> photos;
    for (const QString& key : keys) {
        const auto a = analysis.constFind(key);
        if (a != analysis.constEnd())
            photos.push_back({&key, &*a, a->mainFaces()});
    }
    if (photos.empty())
        return result;

    const std::optional<double> refFaces = reference(pool(photos, true));
    const std::optional<double> refPlain = reference(pool(photos, false));
    std::vector<int> edges;
    for (const Analysed& a : photos)
        if (a.analysis->longEdge >= 1)
            edges.push_back(a.analysis->longEdge);
    // 0 stands for no known size, which switches the size comparison off below.
    const int edgeRef = edges.empty() ? 0 : ninetieth(edges);

    std::map<int, BurstRef> refs;
    for (const Analysed& a : photos) {
        const auto b = bursts.constFind(*a.key);
        if (b == bursts.constEnd())
            continue;
        BurstRef& ref = refs[b->id];
        if (!a.mainFaces.isEmpty()) {
            ++ref.faceFrames;
            ref.sharpFaces = std::max(ref.sharpFaces, a.analysis->subjectSharpness());
        }
        ref.sharpWhole = std::max(ref.sharpWhole, a.analysis->sharpness);
        ref.longEdge = std::max(ref.longEdge, a.analysis->longEdge);
        if (a.analysis->exposure)
            ref.means.append(a.analysis->exposure->mean);
    }

    result.reserve(qsizetype(photos.size()));
    std::map<int, std::pair<const QString*, double>> best;
    for (const Analysed& a : photos) {
        const PhotoAnalysis& p = *a.analysis;
        const int faces = int(a.mainFaces.size());
        const double subject = p.subjectSharpness();
        const auto b = bursts.constFind(*a.key);
        const bool inBurst = b != bursts.constEnd();
        const BurstRef* ref = inBurst ? &refs[b->id] : nullptr;
        // Faces are compared only when another frame of the burst shows one too; a lone frame with
        // a face is measured by the whole photo's sharpness like the rest.
        const bool compareFaces = ref && faces > 0 && ref->faceFrames >= 2;

        double value = subject;
        std::optional<double> sharpRef;
        int sizeRef = edgeRef;
        if (ref) {
            value = compareFaces ? subject : p.sharpness;
            sharpRef = compareFaces ? ref->sharpFaces : ref->sharpWhole;
            sizeRef = ref->longEdge;
        } else {
            sharpRef = faces > 0 ? refFaces : refPlain;
        }
        double r = 1;
        // Without a reference r stays 1. A reference of at most 1 is not divided by, so tiny
        // values are not blown up: 0.3 against 0.4 gives 0.3, not 0.75. Otherwise 40 against 50
        // gives 0.8.
        if (sharpRef)
            r = std::min(*sharpRef > 1 ? value / *sharpRef : value, 1.0);
        const double l = (p.longEdge >= 1 && sizeRef >= 1) ? std::min(double(p.longEdge) / sizeRef, 1.0) : 1.0;

        const int closed = closedCount(a.mainFaces);
        double e = 0.5;
        // A photo without main faces gets fixed middle values, so it is neither rewarded nor
        // punished for eyes and quality. With faces, one closed of three gives 0.3 × 2/3 = 0.2.
        double h = 0.25;
        if (faces > 0) {
            std::optional<double> quality;
            for (const FaceInfo& f : a.mainFaces)
                if (f.quality)
                    quality = std::max(quality.value_or(*f.quality), *f.quality);
            e = quality.value_or(0.5);
            h = closed > 0 ? 0.3 * (1 - double(closed) / faces) : 0.3;
        }

        AssistNote note;
        // Outside a burst r compares different subjects, so there it only lowers the score and
        // gives no reason.
        if (settings.blur > 0 && inBurst && r < settings.blur)
            note.reasons << (compareFaces ? QStringLiteral("Face not sharp") : QStringLiteral("Blurry")) +
                                QStringLiteral(": ") + QString::number(qint64(std::round(r * 100))) +
                                QStringLiteral("% as sharp as the sharpest in its burst");
        if (settings.eyes && closed > 0)
            note.reasons << (faces == 1 ? QStringLiteral("Eyes closed")
                                        : QStringLiteral("Eyes closed: %1 of %2 people").arg(closed).arg(faces));
        const std::optional<QString> exposure =
            exposureReason(p.exposure, ref ? std::optional<QList<double>>(ref->means) : std::nullopt);
        // The weights add up to at most 1. A full-size photo without faces and with r = 1 gets
        // 0.025 + 0.65 + 0.25 = 0.925; at a quarter of the reference size this is multiplied by
        // 0.835.
        note.score = (0.33 * std::sqrt(l) + 0.67) * (0.05 * e + 0.65 * r + h);
        if (exposure) {
            // The score drops whatever the settings say; the exposure setting decides only whether
            // the reason and the flag are added.
            note.score *= 0.6;
            if (settings.exposure) {
                note.reasons << *exposure;
                note.badExposure = true;
            }
        }
        note.suggestReject = !note.reasons.isEmpty();
        note.eyesClosed = closed > 0;
        if (inBurst) {
            const auto kept = best.find(b->id);
            // Only a strictly higher score replaces the kept frame, so on a tie the earlier key
            // wins.
            if (kept == best.end() || note.score > kept->second.second)
                best[b->id] = {a.key, note.score};
        }
        result.insert(*a.key, std::move(note));
    }
    // Marked after the loop, since any later frame could still have taken the place.
    for (const auto& [id, kept] : best)
        result[*kept.first].bestInBurst = true;
    if (settings.onlyBest)
        for (const Analysed& a : photos) {
            if (!bursts.contains(*a.key))
                continue;
            AssistNote& note = result[*a.key];
            if (note.bestInBurst)
                continue;
            note.suggestReject = true;
            note.reasons << QStringLiteral("Not the best of its burst");
        }
    return result;
}

QHash<QString, AssistNote> notes(const QList<Photo>& photos, const QHash<QString, PhotoAnalysis>& analysis,
                                 const QHash<QString, BurstInfo>& bursts, const AssistSettings& settings) {
    QStringList keys;
    keys.reserve(photos.size());
    // The list's order is kept because it settles ties between equal scores in a burst.
    for (const Photo& p : photos)
        keys.append(p.key());
    return notes(keys, analysis, bursts, settings);
}

}  // namespace Assist
