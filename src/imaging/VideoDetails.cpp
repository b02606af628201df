// Reading a clip's details with libavformat, the details cache in front of it
// and the non-blocking form.

#include "imaging/VideoFile.h"
#include "imaging/VideoInput.h"
#include "platform/WorkQueues.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <QPromise>

#include <cmath>

namespace {

std::optional<QString> metadataText(const AVDictionary* dict, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        const AVDictionaryEntry* e = av_dict_get(dict, key, nullptr, AV_DICT_MATCH_CASE);
        if (!e || !e->value)
            continue;
        const QString text = QString::fromUtf8(e->value).trimmed();
        if (!text.isEmpty())
            return text;
    }
    return std::nullopt;
}

std::optional<QDateTime> creationDate(const AVDictionary* dict) {
    // The camera's own recording time (with its zone) wins over the movie
    // header's, which FFmpeg leaves out when it is zero.
    for (const char* key : {"com.apple.quicktime.creationdate", "date", "creation_time"}) {
        const auto text = metadataText(dict, {key});
        if (!text)
            continue;
        const QDateTime date = QDateTime::fromString(*text, Qt::ISODateWithMs);
        if (date.isValid())
            return date;
    }
    return std::nullopt;
}

// The codec's four-character code with its first character in the most
// significant byte; FFmpeg stores it the other way round.
uint32_t fourCC(uint32_t tag) {
    return ((tag & 0xffu) << 24) | ((tag & 0xff00u) << 8) | ((tag >> 8) & 0xff00u) | (tag >> 24);
}

void readVideoTrack(AVStream* st, VideoDetails& d) {
    const AVCodecParameters* p = st->codecpar;
    int width = p->width;
    if (p->sample_aspect_ratio.num > 0 && p->sample_aspect_ratio.den > 0 &&
        p->sample_aspect_ratio.num != p->sample_aspect_ratio.den) {
        const double w = width * av_q2d(p->sample_aspect_ratio);
        if (std::isfinite(w) && w > 0 && w < 1e6)
            width = static_cast<int>(std::lround(w));
    }
    const ShownSize shown = shownSize(st, width, p->height);
    d.width = shown.width;
    d.height = shown.height;

    AVRational rate = st->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0)
        rate = st->r_frame_rate;
    // The nominal rate is a single-precision figure in the container's terms;
    // widening that keeps 29.97 fps clips comparable however they were read.
    if (rate.num > 0 && rate.den > 0)
        d.fps = double(float(av_q2d(rate)));

    if (p->codec_tag != 0)
        d.codec = VideoFile::codecName(fourCC(p->codec_tag));
}

// nullopt when the read was cut off by the deadline.
std::optional<VideoDetails> load(const QString& path) {
    VideoDetails d;
    bool timedOut = false;
    const auto input = VideoInput::open(path, VideoInput::Probe::headers, &timedOut);
    if (!input)
        return timedOut ? std::nullopt : std::optional(d);
    const AVFormatContext* ctx = input->context();

    if (ctx->duration != AV_NOPTS_VALUE && ctx->duration > 0)
        d.duration = ctx->duration / double(AV_TIME_BASE);
    if (AVStream* st = input->videoStream()) {
        const AVCodecParameters* p = st->codecpar;
        const bool open = p->width <= 0 || p->height <= 0 || (st->avg_frame_rate.num <= 0 && st->r_frame_rate.num <= 0);
        if (open && !input->probeStreams() && input->timedOut())
            return std::nullopt;
        readVideoTrack(st, d);
    }
    d.hasAudio = input->hasAudio();
    d.created = creationDate(ctx->metadata);
    d.make = metadataText(ctx->metadata, {"com.apple.quicktime.make", "make"});
    d.model = metadataText(ctx->metadata, {"com.apple.quicktime.model", "model"});
    if (const auto where = metadataText(ctx->metadata, {"com.apple.quicktime.location.ISO6709", "location"}))
        d.location = VideoFile::location(*where);
    return d;
}

}  // namespace

namespace VideoFile {

VideoDetails details(const QString& path) {
    if (const auto hit = cachedDetails(path))
        return *hit;
    const auto loaded = load(path);
    if (!loaded)
        return {};
    remember(path, *loaded);
    return *loaded;
}

QFuture<VideoDetails> loadDetails(const QString& path) {
    if (const auto hit = cachedDetails(path))
        return QtFuture::makeReadyFuture(*hit);
    // Badges ask for many clips at once; a queue of their own keeps them from
    // crowding out the application's other background work.
    auto promise = std::make_shared<QPromise<VideoDetails>>();
    QFuture<VideoDetails> future = promise->future();
    promise->start();
    WorkQueues::shared(WorkQueue::clips).addBlock([promise, path] {
        promise->addResult(details(path));
        promise->finish();
    });
    return future;
}

}  // namespace VideoFile
