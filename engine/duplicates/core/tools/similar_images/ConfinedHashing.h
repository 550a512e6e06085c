#pragma once

// Pictures are decoded and hashed in worker processes (platform/ConfinedWorkers.h): the decoding
// libraries allocate inside themselves, where no budget of the search reaches, and a bug in one
// would end the search. A worker gets the opened file and hands back only the hashes and the
// picture's size; a worker that runs out of memory or time, or crashes, fails that one picture.
// A picture's time is the processor time its decoder uses, so that a busy machine does not fail
// it; one that runs out of it is tried once more when no other picture is being decoded.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Expected.h"
#include "engine/duplicates/core/tools/similar_images/ImagesEntry.h"
#include "engine/duplicates/core/tools/similar_images/SimilarImagesParameters.h"
#include "platform/ConfinedWorkers.h"

namespace tovra::finder {

struct DecodingLimits {
    // Address space of one decoder process; its pictures may take up to kDecoderMemoryLimit.
    std::uint64_t memory_bytes = 1024ull << 20;
    // Processor time of one picture's decoding and hashing.
    std::chrono::milliseconds time_per_picture{10'000};
    // Wall-clock time of one picture: a backstop for a decoder that hangs without working.
    std::chrono::milliseconds wall_per_picture{300'000};
    bool operator==(const DecodingLimits&) const = default;
};

// The decoder program, beside the running program as the decoder module is.
inline constexpr std::string_view kDecoderWorkerFile = "tovra-image-decoder";
std::string decoder_worker_beside_program();

// The reason given for a picture whose decoder process failed.
inline constexpr std::string_view kConfinedFailureReason =
    "could not be decoded: too large or damaged";
// The reason given for a picture that ran out of its processor time, also when tried alone.
std::string confined_timeout_reason(std::chrono::milliseconds limit);

class ConfinedImageHasher {
  public:
    ConfinedImageHasher(const DecodingLimits& limits, std::size_t workers,
                        std::string worker_program = decoder_worker_beside_program());

    using Outcome = base::Expected<ImagesEntry, std::string>;

    // hash_one_image's result, decoded in a worker.
    Outcome hash(ImagesEntry entry, const SimilarImagesParameters& params,
                 const std::atomic<bool>* stop = nullptr);

    // The same for every entry of `entries`, on all workers at once; `done(i, outcome)` is called
    // from several threads, once for each entry that ran. A picture that runs out of time is run
    // again, alone, after the others. After `stop` the running pictures are given up at once and
    // no further one starts.
    void hash_all(std::vector<ImagesEntry>& entries, const SimilarImagesParameters& params,
                  const std::atomic<bool>& stop,
                  const std::function<void(std::size_t, Outcome)>& done);

    const platform::ConfinedPool& pool() const { return pool_; }

  private:
    struct Request {
        std::string bytes;
        base::UniqueFd fd;
    };
    static base::Expected<Request, std::string> request_for(const ImagesEntry& entry,
                                                            const SimilarImagesParameters& params);
    Outcome read_reply(ImagesEntry entry, const platform::ConfinedReply& reply) const;

    platform::ConfinedPool pool_;
};

// The worker's side: one request of ConfinedImageHasher::hash for the file `fd`, its reply.
std::string answer_hash_request(std::string_view request, int fd);

}  // namespace tovra::finder
