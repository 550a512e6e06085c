/*
 * Hashes pictures in worker processes, with both ends of the exchange here. On the searching side
 * a picture's settings and opened descriptor become a request, the pool runs it, and the reply is
 * either merged into the caller's entry or turned into an error text. On the worker side
 * answer_hash_request parses the same bytes, decodes from the descriptor and encodes the answer.
 * The two sides share no state but the field order of requests and replies, so a change to a
 * writer needs the same change in its reader.
 */
#include "engine/duplicates/core/tools/similar_images/ConfinedHashing.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <mutex>
#include <new>
#include <system_error>

#include "engine/duplicates/core/common/FileEntry.h"
#include "engine/duplicates/core/common/cache/CacheCodec.h"
#include "engine/duplicates/core/common/image/ImageLoading.h"
#include "engine/duplicates/core/helpers/Log.h"
#include "engine/duplicates/core/localizer_core/Localizer.h"
#include "engine/duplicates/core/tools/similar_images/SimilarImages.h"

namespace tovra::finder {
namespace {

constexpr std::string_view kConfinedTarget = "tovra_finder_core::common::image";

// Reply: status 0, width, height, the hash count and the hashes; or status 1 and the error text.
std::string hashed_reply(const ImagesEntry& entry) {
    std::string out;
    CacheWriter writer(out);
    writer.varint(0);
    writer.varint(entry.width);
    writer.varint(entry.height);
    // The count goes ahead of the hashes because read_reply uses it to know how many byte strings
    // follow.
    writer.varint(entry.hashes.size());
    for (const auto& hash : entry.hashes) {
        writer.bytes(std::string_view(reinterpret_cast<const char*>(hash.data()), hash.size()));
    }
    return out;
}

std::string error_reply(std::string_view text) {
    std::string out;
    CacheWriter writer(out);
    // Any status but 0 makes read_reply take the next field as the error text.
    writer.varint(1);
    writer.bytes(text);
    return out;
}

}  // namespace

std::string confined_timeout_reason(std::chrono::milliseconds limit) {
    // Rounds to the nearest tenth of a second: 1250 ms gives 13 tenths and the text "1.3", while
    // 10000 ms gives 100 tenths and a plain "10".
    const auto tenths = (limit.count() + 50) / 100;
    std::string seconds = std::to_string(tenths / 10);
    if (tenths % 10 != 0) {
        seconds += "." + std::to_string(tenths % 10);
    }
    return "could not be decoded: took over " + seconds + " s of processor time";
}

std::string decoder_worker_beside_program() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    // If the link cannot be read, the directory part is empty and the result is the bare file
    // name, a relative path.
    return ((error ? std::filesystem::path() : program.parent_path()) / kDecoderWorkerFile)
        .string();
}

ConfinedImageHasher::ConfinedImageHasher(const DecodingLimits& limits, std::size_t workers,
                                         std::string worker_program)
    : pool_(platform::ConfinedPoolOptions{
          {std::move(worker_program)},
          workers,
          platform::ConfinedLimits{limits.memory_bytes, limits.time_per_picture,
                                   limits.wall_per_picture},
          // Hashes and two sizes: a few kilobytes even at the largest hash size and all copies.
          1u << 20}) {}

base::Expected<ConfinedImageHasher::Request, std::string> ConfinedImageHasher::request_for(
    const ImagesEntry& entry, const SimilarImagesParameters& params) {
    // The lossy text serves the log line and the request; the file itself is opened by the entry's
    // own path.
    std::string path = lossy_text(entry.path);
    if (log_enabled(LogLevel::Trace)) {
        log_line(LogLevel::Trace, kConfinedTarget, "decoding file \"" + path + "\"");
    }
    // Opened here, as the hashing opens files, so that the worker never opens a path itself.
    auto opened = open_image_file(entry.path);
    if (!opened) {
        return base::unexpected(opened.error());
    }
    Request request{{}, std::move(opened->fd)};
    // answer_hash_request reads these five fields back in exactly this order.
    CacheWriter writer(request.bytes);
    writer.varint(params.hash_size);
    writer.varint(static_cast<std::uint8_t>(params.hash_algorithm));
    writer.varint(static_cast<std::uint8_t>(params.resize_filter));
    writer.varint(static_cast<std::uint8_t>(params.mirror_mode));
    writer.bytes(path);
    return request;
}

// Fills size and hashes into the caller's own entry, so its other fields come through the exchange
// unchanged.
ConfinedImageHasher::Outcome ConfinedImageHasher::read_reply(
    ImagesEntry entry, const platform::ConfinedReply& reply) const {
    std::string path = lossy_text(entry.path);
    // The detail goes to the debug log alone; the caller gets a localized message with either the
    // timeout reason or the general one.
    auto failed = [&](const std::string& detail) {
        log_line(LogLevel::Debug, kConfinedTarget,
                 "decoder process for \"" + path + "\": " + detail);
        // This also runs for replies that arrived but made no sense, so the error is looked at
        // only when there is no reply.
        const bool timed_out = !reply && reply.error().kind == platform::ConfinedFailure::TimedOut;
        std::string reason = timed_out ? confined_timeout_reason(pool_.options().limits.jobTime)
                                       : std::string(kConfinedFailureReason);
        return base::unexpected(
            flc("core_image_open_failed", {{"path", path}, {"reason", std::move(reason)}}));
    };
    if (!reply) {
        return failed(reply.error().detail);
    }
    try {
        CacheReader reader(*reply);
        if (reader.varint() != 0) {
            // The worker answered properly but could not hash the picture; its text is passed on
            // as it is.
            return base::unexpected(reader.bytes());
        }
        entry.width = reader.varint_u32();
        entry.height = reader.varint_u32();
        std::uint64_t count = reader.varint();
        // Checked before the loop, so a garbled count cannot drive it through a huge number of
        // rounds.
        if (count > 64) {
            return failed("a reply with " + std::to_string(count) + " hashes");
        }
        entry.hashes.clear();
        for (std::uint64_t i = 0; i < count; ++i) {
            std::string bytes = reader.bytes();
            entry.hashes.emplace_back(bytes.begin(), bytes.end());
        }
    } catch (const CacheCodecError& error) {
        // A reply that cannot be parsed fails this one picture instead of throwing into the
        // caller.
        return failed(error.what());
    }
    return entry;
}

ConfinedImageHasher::Outcome ConfinedImageHasher::hash(ImagesEntry entry,
                                                       const SimilarImagesParameters& params,
                                                       const std::atomic<bool>* stop) {
    auto request = request_for(entry, params);
    if (!request) {
        return base::unexpected(request.error());
    }
    // One attempt only: a timeout here is reported at once, unlike in hash_all.
    return read_reply(std::move(entry), pool_.run(request->bytes, request->fd.get(), stop));
}

void ConfinedImageHasher::hash_all(std::vector<ImagesEntry>& entries,
                                   const SimilarImagesParameters& params,
                                   const std::atomic<bool>& stop,
                                   const std::function<void(std::size_t, Outcome)>& done) {
    std::size_t next = 0;
    std::mutex timed_out_lock;
    std::vector<std::size_t> timed_out;
    pool_.runAll(
        [&]() -> std::optional<platform::ConfinedJob> {
            for (; next < entries.size() && !stop.load(std::memory_order_relaxed); ++next) {
                auto request = request_for(entries[next], params);
                if (request) {
                    // The return skips the loop's own increment, so the index moves on here;
                    // otherwise the same entry would be handed out again.
                    return platform::ConfinedJob{next++, std::move(request->bytes),
                                                 std::move(request->fd)};
                }
                // A file that cannot be opened is reported without using a worker, and the loop
                // goes on to the next entry.
                done(next, base::unexpected(request.error()));
            }
            return std::nullopt;
        },
        [&](std::size_t i, platform::ConfinedReply reply) {
            if (!reply && reply.error().kind == platform::ConfinedFailure::TimedOut) {
                // Results arrive on several threads, so the list needs the lock. The entry is not
                // moved from here, which leaves it whole for the second run.
                std::lock_guard lock(timed_out_lock);
                timed_out.push_back(i);
                return;
            }
            done(i, read_reply(std::move(entries[i]), reply));
        },
        &stop);
    // Beside the other decoders, a picture may have run out of time that it has alone: the memory
    // and caches it shares with them, or a worker the kernel gave less of the processor.
    std::sort(timed_out.begin(), timed_out.end());
    for (std::size_t i : timed_out) {
        if (stop.load(std::memory_order_relaxed)) {
            return;
        }
        // The first request's bytes and descriptor were moved into its job, so the file is opened
        // afresh.
        auto request = request_for(entries[i], params);
        if (!request) {
            done(i, base::unexpected(request.error()));
            continue;
        }
        auto reply = pool_.run(request->bytes, request->fd.get(), &stop);
        // A picture given up because of the stop gets no outcome, nor do those still waiting after
        // it.
        if (!reply && reply.error().kind == platform::ConfinedFailure::Stopped) {
            return;
        }
        // Whatever comes of the second run is final; another timeout becomes the timeout reason.
        done(i, read_reply(std::move(entries[i]), reply));
    }
}

// Failures come back as status 1 replies, including exceptions derived from std::exception, so a
// bad picture still yields an answer.
std::string answer_hash_request(std::string_view request, int fd) {
    try {
        CacheReader reader(request);
        auto hash_size = static_cast<std::uint8_t>(reader.varint());
        auto algorithm = static_cast<HashAlgorithm>(reader.varint());
        auto filter = static_cast<ResizeFilter>(reader.varint());
        auto mirror = static_cast<MirrorMode>(reader.varint());
        std::string path = reader.bytes();
        // The casts above accept any number, so the values are checked before the hashing relies
        // on them.
        if ((hash_size != 8 && hash_size != 16 && hash_size != 32 && hash_size != 64) ||
            algorithm > HashAlgorithm::Blockhash || filter > ResizeFilter::Lanczos3 ||
            mirror > MirrorMode::MirrorFlipRotate90) {
            return error_reply("bad hash settings");
        }
        SimilarImagesParameters params{0, hash_size, algorithm, filter, false, false, mirror};
        struct stat st {};
        // fstat both shows that the descriptor is open and supplies the file size needed below.
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            return error_reply("no file was handed over");
        }
        // The worker's caller closes `fd`.
        OpenedImage file{base::UniqueFd(fd), static_cast<std::uint64_t>(st.st_size)};
        auto loaded = get_dynamic_image_from_fd(file, path, std::nullopt, true);
        file.fd.release();
        ImagesEntry entry;
        entry.path = path;
        auto hashed = hash_loaded_image(std::move(entry), std::move(loaded), params);
        // Only size and hashes travel back; the path was needed here just for loading and
        // messages.
        return hashed ? hashed_reply(*hashed) : error_reply(hashed.error());
    } catch (const std::exception& error) {
        return error_reply(error.what());
    }
}

}  // namespace tovra::finder
