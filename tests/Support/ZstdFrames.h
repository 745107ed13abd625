#pragma once
// bdiff difference files of several frames, as other zstd encoders write them: each
// frame rebuilds its part of the new file from the whole installed file (referenced
// as a prefix, zstd's patch-from), with or without its size in its header. A
// decoder concatenates what the frames rebuild. Test programs that include this
// link zstd.
#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_writeSkippableFrame
#include <zstd.h>

#include <stdexcept>
#include <string>

namespace qx::test {

struct ZstdFrameOptions {
  bool declareSize = true;  // the header says how large the frame's content is
  int windowLog = 0;        // 0: the encoder's choice for the sizes (a block holds at most the window)
};

// One frame that rebuilds content from source.
inline std::string PatchFromFrame(const std::string& source, const std::string& content,
                                  const ZstdFrameOptions& options = {}) {
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  if (cctx == nullptr) throw std::runtime_error("no zstd context");
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, 3);
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, options.declareSize ? 1 : 0);
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 1);
  if (options.windowLog != 0) ZSTD_CCtx_setParameter(cctx, ZSTD_c_windowLog, options.windowLog);
  ZSTD_CCtx_refPrefix(cctx, source.data(), source.size());
  std::string frame(ZSTD_compressBound(content.size()) + 64, '\0');
  const std::size_t size = ZSTD_compress2(cctx, frame.data(), frame.size(), content.data(), content.size());
  ZSTD_freeCCtx(cctx);
  if (ZSTD_isError(size)) throw std::runtime_error(ZSTD_getErrorName(size));
  frame.resize(size);
  return frame;
}

// A frame that zstd skips, holding the bytes given.
inline std::string SkippableFrame(const std::string& bytes) {
  std::string frame(bytes.size() + 8, '\0');
  const std::size_t size = ZSTD_writeSkippableFrame(frame.data(), frame.size(), bytes.data(), bytes.size(), 0);
  if (ZSTD_isError(size)) throw std::runtime_error(ZSTD_getErrorName(size));
  frame.resize(size);
  return frame;
}

}  // namespace qx::test
