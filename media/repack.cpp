/*
 * Passes copied packets through one FFmpeg bitstream filter, chosen in Open by codec and by how
 * H.264 headers are stored. Open must succeed before Filter or Parameters is used, as av_bsf_init
 * fills par_out.
 */
#include "repack.h"

extern "C" {
#include <libavutil/opt.h>
}

#include "av_error.h"
#include "stream_index.h"

namespace media {

Repack::~Repack() { av_bsf_free(&bsf_); }

std::string Repack::Open(const AVCodecParameters* par, AVRational timeBase) {
  const char* name = "null";
  bool everyKeyframe = false;
  if (par->codec_id == AV_CODEC_ID_H264) {
    // A NAL length size above 0 means length-prefixed units, which need converting; otherwise
    // dump_extra only adds the header, and must be told to do so at keyframes.
    const bool avcc = NalLengthSize(par->extradata, par->extradata_size) > 0;
    name = avcc ? "h264_mp4toannexb" : "dump_extra";
    everyKeyframe = !avcc;
  }
  const AVBitStreamFilter* filter = av_bsf_get_by_name(name);
  if (filter == nullptr) return std::string("this FFmpeg has no ") + name + " filter";
  int r = av_bsf_alloc(filter, &bsf_);
  if (r < 0) return "out of memory";
  r = avcodec_parameters_copy(bsf_->par_in, par);
  if (r < 0) return "out of memory";
  bsf_->time_base_in = timeBase;
  if (everyKeyframe) av_opt_set(bsf_->priv_data, "freq", "keyframe", 0);
  r = av_bsf_init(bsf_);
  if (r < 0) return std::string("cannot set up the ") + name + " filter: " + AvError(r);
  return "";
}

std::string Repack::Filter(AVPacket* packet, const TakePacket& take) {
  int r = av_bsf_send_packet(bsf_, packet);
  if (r < 0) return "cannot repack the video: " + AvError(r);
  PacketPtr out(av_packet_alloc());
  if (out == nullptr) return "out of memory";
  for (;;) {
    r = av_bsf_receive_packet(bsf_, out.get());
    // Emptied completely before returning, so the filter can accept the next packet.
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return "";
    if (r < 0) return "cannot repack the video: " + AvError(r);
    const std::string why = take(out.get());
    // The packet is reused, so take gets it only for the length of the call.
    av_packet_unref(out.get());
    if (!why.empty()) return why;
  }
}

}  // namespace media
