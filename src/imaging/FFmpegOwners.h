#pragma once
// Owners of FFmpeg's codec contexts, frames, packets and scalers, each freed
// the way FFmpeg frees it, for the readers and writers of clips alike.

#include <memory>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace FFmpeg {

struct CodecDeleter {
    void operator()(AVCodecContext* c) const;
};
struct FrameDeleter {
    void operator()(AVFrame* f) const;
};
struct PacketDeleter {
    void operator()(AVPacket* p) const;
};
struct ScalerDeleter {
    void operator()(SwsContext* s) const;
};

using Codec = std::unique_ptr<AVCodecContext, CodecDeleter>;
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;
using Packet = std::unique_ptr<AVPacket, PacketDeleter>;
using Scaler = std::unique_ptr<SwsContext, ScalerDeleter>;

}  // namespace FFmpeg
