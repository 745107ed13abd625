// The rsync engine module: makes and applies rdiff deltas with librsync. It
// drives librsync's job loop itself, so that progress is counted and the cancel
// flag is honoured between iterations.
#include <librsync.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "Diff/Engines/EngineEntries.h"
#include "Diff/Engines/ModuleSupport.h"

namespace pnxdiff::engines {
namespace {

constexpr int kDone = 0;
constexpr int kCancelled = 1;
constexpr int kIoError = 100;
constexpr std::size_t kInputBuffer = 256 * 1024;
constexpr std::size_t kOutputBuffer = 1024 * 1024;
constexpr std::size_t kStreamBuffer = 1024 * 1024;

int FromRsResult(rs_result r) {
  switch (r) {
    case RS_DONE: return kDone;
    case RS_BLOCKED: return 508;
    case RS_IO_ERROR: return kIoError;
    case RS_SYNTAX_ERROR: return 500;
    case RS_MEM_ERROR: return 502;
    case RS_INPUT_ENDED: return 503;
    case RS_BAD_MAGIC: return 504;
    case RS_UNIMPLEMENTED: return 505;
    case RS_CORRUPT: return 506;
    default: return 507;
  }
}

// Bytes counted for progress: the job's input plus whatever the copy callback reads.
struct Progress {
  std::int64_t* shared = nullptr;
  std::int64_t counted = 0;
  void Add(std::int64_t bytes) {
    counted += bytes;
    StoreProgress(shared, counted);
  }
};

// The old file that a delta copies from.
struct Basis {
  std::FILE* file = nullptr;
  std::int64_t position = 0;
  Progress* progress = nullptr;
};

// librsync calls this while it carries out copy commands. A short read is allowed: *len is lowered
// to what came, and the job asks again for the rest. Reading nothing without a stream error means
// the delta points past the end of the old file; RunJob then returns 503.
rs_result CopyFromBasis(void* opaque, rs_long_t pos, size_t* len, void** buf) {
  auto* basis = static_cast<Basis*>(opaque);
  if (pos < 0) return RS_CORRUPT;
  // Sequential copies need no seek, which would drop the stream's read buffer.
  if (pos != basis->position) {
    if (std::fseek(basis->file, static_cast<long>(pos), SEEK_SET) != 0) return RS_IO_ERROR;
    basis->position = pos;
  }
  const std::size_t got = std::fread(*buf, 1, *len, basis->file);
  basis->position += static_cast<std::int64_t>(got);
  basis->progress->Add(static_cast<std::int64_t>(got));
  if (got == 0) return std::ferror(basis->file) ? RS_IO_ERROR : RS_INPUT_ENDED;
  *len = got;
  return RS_DONE;
}

// Feeds in through the job into out (which may be null for jobs without output)
// until the job is done, fails, or the cancel flag is set; sum, when set, takes in
// what goes out.
int RunJob(rs_job_t* job, std::FILE* in, std::FILE* out, Progress& progress, const int* cancel,
           std::uint32_t* sum = nullptr) {
  std::vector<char> input(kInputBuffer);
  // Without an output stream the buffer is empty, so produced stays 0 below and WriteSummed
  // returns before touching the null stream.
  std::vector<char> output(out ? kOutputBuffer : 0);
  rs_buffers_t buffers{};
  buffers.next_in = input.data();
  for (;;) {
    if (IsCancelled(cancel)) return kCancelled;
    if (!buffers.eof_in) {
      // Input the job has not taken moves to the front so that the read can fill the rest: with
      // 1,000 bytes left, room is 262,144 - 1,000 = 261,144. The ranges can overlap, hence
      // memmove.
      if (buffers.avail_in > 0 && buffers.next_in != input.data())
        std::memmove(input.data(), buffers.next_in, buffers.avail_in);
      buffers.next_in = input.data();
      const std::size_t room = input.size() - buffers.avail_in;
      if (room > 0) {
        const std::size_t got = std::fread(input.data() + buffers.avail_in, 1, room, in);
        // fread returns short only at the end of the file or on an error. Once eof_in is set
        // nothing more is read, and the job works through the bytes still in the buffer.
        if (got < room) {
          if (std::ferror(in)) return kIoError;
          buffers.eof_in = 1;
        }
        buffers.avail_in += got;
        progress.Add(static_cast<std::int64_t>(got));
      }
    }
    const std::size_t inputBefore = buffers.avail_in;
    buffers.next_out = output.data();
    buffers.avail_out = output.size();
    const rs_result r = rs_job_iter(job, &buffers);
    const std::size_t produced = output.size() - buffers.avail_out;
    // Written before the result is looked at, because the iteration that returns RS_DONE can also
    // hand out the last bytes.
    if (!WriteSummed(out, output.data(), produced, sum)) return WriteFailure(errno);
    if (r == RS_DONE) return kDone;
    if (r != RS_BLOCKED) return FromRsResult(r);
    // A job that neither takes input nor gives output at the end of its input
    // would spin forever: the input ended too early.
    if (buffers.eof_in && produced == 0 && buffers.avail_in == inputBefore && inputBefore == 0) return 503;
  }
}

// Owns a librsync job and frees it once. Declare it after whatever the job points to, so that the
// job is destroyed first.
class Job {
 public:
  explicit Job(rs_job_t* job) : pvt_job(job) {}
  ~Job() {
    if (pvt_job) rs_job_free(pvt_job);
  }
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;
  rs_job_t* Get() const { return pvt_job; }

 private:
  rs_job_t* pvt_job;
};

// Owns the signature that the load job fills in through Address(), and frees it on every later
// return from makePatch.
class Signature {
 public:
  ~Signature() {
    if (pvt_sig) rs_free_sumset(pvt_sig);
  }
  rs_signature_t** Address() { return &pvt_sig; }
  rs_signature_t* Get() const { return pvt_sig; }

 private:
  rs_signature_t* pvt_sig = nullptr;
};

// Closing flushes the stream's last buffered bytes, so a full disk may show only here; StdFile's
// destructor would drop that error.
int CloseOutput(StdFile& file) {
  const int error = file.Close();
  return error ? WriteFailure(error) : kDone;
}

}  // namespace

PNXDIFF_ENGINE_ENTRY int applyPatch(const wchar_t* source, const wchar_t* target, const wchar_t* diff,
                                    std::int64_t* progress, int* cancel) {
  return applyPatchWithSum(source, target, diff, progress, cancel, nullptr);
}

PNXDIFF_ENGINE_ENTRY int applyPatchWithSum(const wchar_t* source, const wchar_t* target, const wchar_t* diff,
                                           std::int64_t* progress, int* cancel, std::uint32_t* sum) {
  // Set before anything can fail; an empty target keeps this value.
  if (sum) *sum = kEmptyAdler32;
  StdFile basisFile;
  StdFile diffFile;
  StdFile targetFile;
  if (const int e = basisFile.Open(source, "rb")) return OpenFailure(200, e);
  if (const int e = diffFile.Open(diff, "rb")) return OpenFailure(400, e);
  // Opened last because "wb" truncates: a source or diff that cannot be opened leaves an existing
  // target as it was.
  if (const int e = targetFile.Open(target, "wb")) return OpenFailure(300, e);
  std::setvbuf(basisFile.Get(), nullptr, _IOFBF, kStreamBuffer);

  Progress counted{progress};
  Basis basis{basisFile.Get(), 0, &counted};
  Job job(rs_patch_begin(&CopyFromBasis, &basis));
  if (!job.Get()) return 502;
  const int r = RunJob(job.Get(), diffFile.Get(), targetFile.Get(), counted, cancel, sum);
  if (r != kDone) return r;
  return CloseOutput(targetFile);
}

PNXDIFF_ENGINE_ENTRY int makePatch(const wchar_t* source, const wchar_t* target, const wchar_t* diff,
                                   const wchar_t* signature, int blockLength, int strongSumLength,
                                   std::int64_t* progress, int* cancel) {
  // The casts to size_t below would turn a negative length into a huge one.
  if (blockLength <= 0 || strongSumLength <= 0) return 500;
  StdFile sourceFile;
  StdFile targetFile;
  if (const int e = sourceFile.Open(source, "rb")) return OpenFailure(200, e);
  if (const int e = targetFile.Open(target, "rb")) return OpenFailure(300, e);
  // Shared by the signature and delta jobs, so a full run ends at the sum of both file sizes: 10
  // MB and 12 MB give 22 MB.
  Progress counted{progress};

  {
    StdFile signatureFile;
    if (const int e = signatureFile.Open(signature, "wb")) return OpenFailure(400, e);
    Job job(rs_sig_begin(static_cast<size_t>(blockLength), static_cast<size_t>(strongSumLength),
                         RS_RK_BLAKE2_SIG_MAGIC));
    if (!job.Get()) return 500;
    if (const int r = RunJob(job.Get(), sourceFile.Get(), signatureFile.Get(), counted, cancel)) return r;
    // Closed here so that the whole signature has been written out before it is opened again for
    // reading.
    if (const int r = CloseOutput(signatureFile)) return r;
  }

  Signature sums;
  {
    StdFile signatureFile;
    if (const int e = signatureFile.Open(signature, "rb")) return OpenFailure(400, e);
    Job job(rs_loadsig_begin(sums.Address()));
    // Has no shared counter, so reading the signature back does not show as progress.
    Progress ignored;
    if (const int r = RunJob(job.Get(), signatureFile.Get(), nullptr, ignored, cancel)) return r;
    // The delta job looks blocks up in this table, so it is built after the load and before
    // rs_delta_begin.
    if (const rs_result r = rs_build_hash_table(sums.Get()); r != RS_DONE) return FromRsResult(r);
  }

  StdFile diffFile;
  // The diff is truncated only once the signature is ready, so earlier failures leave an old one
  // in place.
  if (const int e = diffFile.Open(diff, "wb")) return OpenFailure(400, e);
  Job job(rs_delta_begin(sums.Get()));
  if (const int r = RunJob(job.Get(), targetFile.Get(), diffFile.Get(), counted, cancel)) return r;
  return CloseOutput(diffFile);
}

}  // namespace pnxdiff::engines
