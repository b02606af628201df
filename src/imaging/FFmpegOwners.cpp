/*
 * Passes each FFmpeg object to the library call that frees it, run by the header's unique_ptr
 * aliases when an owner lets go.
 */
#include "imaging/FFmpegOwners.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

namespace FFmpeg {

void CodecDeleter::operator()(AVCodecContext* c) const {
    avcodec_free_context(&c);
}

void FrameDeleter::operator()(AVFrame* f) const {
    av_frame_free(&f);
}

void PacketDeleter::operator()(AVPacket* p) const {
    av_packet_free(&p);
}

void ScalerDeleter::operator()(SwsContext* s) const {
    sws_freeContext(s);
}

}  // namespace FFmpeg
