// Speed of the finder's two searches.
//
//   bench-finder-search                          Google Benchmark cases: hashers, prehash, image
//   hash bench-finder-search --search DIR             one duplicate search (BLAKE3), summary on
//   stdout bench-finder-search --images DIR             one look-alike image search, summary on
//   stdout bench-finder-search --make-jpegs DIR N W H   N generated JPEGs of W x H pixels
//   bench-finder-search --images DIR [--threads N] [--in-process]
//                                                one look-alike search on N threads, decoding in
//                                                this process instead of in decoder processes
//
// The search modes use the cache folder named by TOVRA_FINDER_CACHE_DIR, so a script can time
// first and cached runs against peer tools on the same tree.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <turbojpeg.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>
#include <thread>
#include <vector>

#include "engine/duplicates/core/common/ConfigCachePath.h"
#include "engine/duplicates/core/common/Threads.h"
#include "engine/duplicates/core/common/image/ImageLoading.h"
#include "engine/duplicates/core/helpers/Log.h"
#include "engine/duplicates/core/tools/duplicate/DuplicateFinder.h"
#include "engine/duplicates/core/tools/duplicate/Hashers.h"
#include "engine/duplicates/core/tools/similar_images/PerceptualHash.h"
#include "engine/duplicates/core/tools/similar_images/SimilarImages.h"

using namespace tovra::finder;
namespace fs = std::filesystem;

namespace {

// The fixed seed gives the same bytes on every run, which keeps timings comparable. Only whole
// 8-byte words are filled: with a size of 13 the last five bytes stay zero.
std::vector<std::byte> random_bytes(std::size_t size) {
    std::vector<std::byte> bytes(size);
    std::mt19937_64 random(1);
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        std::uint64_t v = random();
        std::memcpy(&bytes[i], &v, 8);
    }
    return bytes;
}

void BM_Hasher(benchmark::State& state) {
    auto type = static_cast<HashType>(state.range(0));
    // 64 MiB, filled once before the loop so that only hashing is timed.
    auto data = random_bytes(64 << 20);
    for (auto _ : state) {
        // A hasher serves one digest, so each iteration makes a new one and its creation is part
        // of the time.
        auto h = hasher(type);
        // Feeds the data in 32 pieces of 2 MiB. The data size must stay a multiple of the piece,
        // because subspan may not reach past the end.
        for (std::size_t at = 0; at < data.size(); at += 2 << 20) {
            h->update(std::span(data).subspan(at, 2 << 20));
        }
        benchmark::DoNotOptimize(h->finalize());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
    state.SetLabel(std::string(hash_type_name(type)));
}
// The arguments are the numeric values of HashType, so reordering that enum changes what each case
// measures; the label shows the hash really used.
BENCHMARK(BM_Hasher)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// A photo-like 8-bit RGB picture.
std::vector<std::uint8_t> picture(std::uint32_t seed, int w, int h) {
    // The cast comes before the multiplication so that the product is not computed in int. A 4000
    // x 3000 picture takes 36,000,000 bytes.
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0, 1);
    float a[4], b[4], p[4];
    for (int i = 0; i < 4; ++i) {
        // Four waves, each with slopes between -20 and 20 and a phase between 0 and 6. The commas
        // fix the order of the draws, so a seed always stands for the same waves.
        a[i] = (unit(random) - 0.5f) * 40, b[i] = (unit(random) - 0.5f) * 40,
        p[i] = unit(random) * 6;
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Positions are fractions of the size, so one seed gives the same scene at any size: x
            // = 2000 of 4000 and x = 1000 of 2000 both become 0.5. make_jpegs builds its near
            // copies on this.
            float fx = static_cast<float>(x) / w, fy = static_cast<float>(y) / h, g = 128;
            for (int i = 0; i < 4; ++i) {
                // Four waves of height 25 around 128 keep g between 28 and 228. The clamps below
                // matter once the waves grow, as converting an out-of-range float to a byte is
                // undefined.
                g += 25 * std::sin(a[i] * fx + b[i] * fy + p[i]);
            }
            std::uint8_t* px = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
            px[0] = static_cast<std::uint8_t>(std::clamp(g, 0.f, 255.f));
            px[1] = static_cast<std::uint8_t>(std::clamp(0.6f * g + 40, 0.f, 255.f));
            // The added 0 to 8 follows pixel coordinates, not fractions, so this fine grain does
            // not scale with the picture.
            px[2] =
                static_cast<std::uint8_t>(std::clamp(255 - g + (x * 7 + y * 13) % 9, 0.f, 255.f));
        }
    }
    return rgb;
}

bool write_jpeg(const fs::path& path, const std::vector<std::uint8_t>& rgb, int w, int h) {
    tjhandle tj = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    // The pitch of 0 tells TurboJPEG that rows are packed without padding. With a null buffer and
    // size 0 the library allocates the output itself, which is why it must be released with
    // tjFree.
    bool ok = tjCompress2(tj, rgb.data(), w, 0, h, TJPF_RGB, &jpeg, &size, TJSAMP_420, 88, 0) == 0;
    if (ok) {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<char*>(jpeg), size);
    }
    tjFree(jpeg);
    tjDestroy(tj);
    return ok;
}

void BM_ImageHash12MP(benchmark::State& state) {
    fs::path path = fs::temp_directory_path() / "tovra-bench-12mp.jpg";
    write_jpeg(path, picture(1, 4000, 3000), 4000, 3000);
    // The same settings as in run_images, so the cost of one picture can be set against that of a
    // whole search.
    SimilarImagesParameters params = SimilarImagesParameters::make(
        5, 16, HashAlgorithm::Gradient, ResizeFilter::Triangle, false, false, MirrorMode::Off);
    for (auto _ : state) {
        auto hashed = hash_one_image(ImagesEntry{path, 0, 0, 0, 0, {}, 0}, params);
        benchmark::DoNotOptimize(hashed);
    }
    fs::remove(path);
}
BENCHMARK(BM_ImageHash12MP)->Unit(benchmark::kMillisecond);

int run_duplicates(const fs::path& dir) {
    set_config_cache_path("finder");
    // The variable only has to exist; its value is not looked at.
    if (std::getenv("TOVRA_BENCH_STEPS")) {
        // The steps' "Done in" lines, to see where a search spends its time.
        set_log_sink(
            [](LogLevel, std::string_view, std::string_view line) {
                // The step lines go to stderr, so stdout still holds just the summary line for a
                // script to read.
                if (line.find("Done in") != std::string_view::npos) {
                    std::cerr << line << "\n";
                }
            },
            LogLevel::Debug);
    }
    DuplicateFinder finder(DuplicateSearchParameters{262144, 262144, CheckingMethod::Hash,
                                                     HashType::Blake3, true, false});
    finder.common_data.directories.set_included_paths({dir});
    // Nobody sets this flag, so the search is never asked to stop early.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    finder.search(stop, nullptr);
    std::uint64_t files = 0;
    // The finder keeps its groups by file size, and one size can hold several groups with
    // different contents. Groups of 3 and 2 files add up to 5.
    for (const auto& [size, groups] : finder.hash_groups) {
        for (const auto& g : groups)
            files += g.size();
    }
    std::cout << "groups " << finder.information.hash_group_count << " files " << files
              << " wasted " << finder.information.hash_wasted_bytes << " time_ms "
              << std::chrono::duration_cast<std::chrono::milliseconds>(finder.search_time).count()
              << " warnings " << finder.common_data.messages.warnings.size() << "\n";
    return 0;
}

// Processor time of this process and of the decoder processes it waited for.
double cpu_seconds() {
    double total = 0;
    // The system adds a child to RUSAGE_CHILDREN only once it has ended and been waited for, so a
    // decoder process still running is not in the total.
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage u{};
        ::getrusage(who, &u);
        total += static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
                 static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    }
    return total;
}

// FNV-1a over every group's paths, sizes and hashes: equal digests, equal results.
std::uint64_t digest(const SimilarImages& tool) {
    std::uint64_t h = 1469598103934665603ull;
    // The state h carries over from call to call, so the digest also depends on the order of
    // groups and of entries within them.
    auto mix = [&](const void* data, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) {
            h = (h ^ static_cast<const std::uint8_t*>(data)[i]) * 1099511628211ull;
        }
    };
    for (const auto& group : tool.similar_groups) {
        for (const auto& e : group) {
            const std::string& path = e.path;
            mix(path.data(), path.size());
            // The numbers are mixed in as they lie in memory, so digests compare only between
            // builds with the same byte order and field sizes.
            mix(&e.width, sizeof e.width);
            mix(&e.height, sizeof e.height);
            mix(&e.difference, sizeof e.difference);
            for (const auto& hash : e.hashes) {
                mix(hash.data(), hash.size());
            }
        }
        // Marks the end of a group; without it the groups {a, b}, {c} and {a}, {b, c} would give
        // the same digest.
        mix("|", 1);
    }
    return h;
}

int run_images(const fs::path& dir, std::size_t threads, bool in_process) {
    set_config_cache_path("finder");
    // Zero, the value when no --threads is given, leaves the finder's own default in place.
    if (threads > 0) {
        threads::set_number_of_threads(threads);
    }
    register_image_decoding_hooks();
    SimilarImages tool(SimilarImagesParameters::make(
        5, 16, HashAlgorithm::Gradient, ResizeFilter::Triangle, false, false, MirrorMode::Off));
    // Dropping confined_decoding makes the search decode in this process. It has to happen before
    // search starts.
    if (in_process) {
        tool.confined_decoding.reset();
    }
    tool.common_data.directories.set_included_paths({dir});
    auto stop = std::make_shared<std::atomic<bool>>(false);
    // Read right before the search, so that setting up the tool is not counted.
    double cpu_before = cpu_seconds();
    tool.search(stop, nullptr);
    double seconds = std::chrono::duration<double>(tool.search_time).count();
    // The operands of << are evaluated from left to right, so the processor time is read before
    // digest runs and does not include it. The stream is set back to decimal after the digest.
    std::cout << (in_process ? "in-process" : "confined") << " threads "
              << threads::get_working_threads() << " images " << tool.information.images_found
              << " groups " << tool.information.group_count << " time_s " << seconds
              << " images_per_s " << tool.information.images_found / seconds << " cpu_s "
              << cpu_seconds() - cpu_before << " errors " << tool.common_data.messages.errors.size()
              << " digest " << std::hex << digest(tool) << std::dec << "\n";
    return 0;
}

int make_jpegs(const fs::path& dir, int count, int w, int h) {
    fs::create_directories(dir);
    // The workers draw their picture numbers from this one counter, so each number is handed out
    // once and a slow picture holds up only its own thread.
    std::atomic<int> next{0};
    std::vector<std::thread> workers;
    // hardware_concurrency may return 0 when the count is unknown; at least one worker is started
    // then.
    for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency()); ++t) {
        workers.emplace_back([&] {
            for (int i; (i = next++) < count;) {
                // Every tenth picture is a near copy of the one before (a different seed offset
                // would make it unrelated): the same picture re-encoded at another size.
                int base = i % 10 == 9 ? i - 1 : i;
                // Picture 9 is drawn from seed 8 at half the width and height: with 4000 x 3000
                // asked for, it becomes 2000 x 1500.
                int width = i % 10 == 9 ? w / 2 : w, height = i % 10 == 9 ? h / 2 : h;
                char name[32];
                std::snprintf(name, sizeof name, "img%05d.jpg", i);
                // The file name comes from i and not from base, so a near copy does not overwrite
                // its model and no two threads write the same file.
                write_jpeg(dir / name, picture(static_cast<std::uint32_t>(base), width, height),
                           width, height);
            }
        });
    }
    // The workers hold references to the counter and the parameters of this call, so they must end
    // before it returns.
    for (auto& t : workers)
        t.join();
    return 0;
}

}  // namespace

// A mode given with too few arguments matches none of the branches and falls through to the Google
// Benchmark cases.
int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--search") == 0) {
        return run_duplicates(argv[2]);
    }
    if (argc >= 3 && std::strcmp(argv[1], "--images") == 0) {
        std::size_t threads = 0;
        bool in_process = false;
        // Options may come in any order after the folder, and unknown ones are passed over. A
        // --threads at the very end has no value and is ignored too.
        for (int i = 3; i < argc; ++i) {
            if (std::strcmp(argv[i], "--in-process") == 0) {
                in_process = true;
            } else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
                // Steps over the value as well, so it is not read as an option. Text that is no
                // number gives 0, which means the default.
                threads = static_cast<std::size_t>(std::atoi(argv[++i]));
            }
        }
        return run_images(argv[2], threads, in_process);
    }
    if (argc >= 6 && std::strcmp(argv[1], "--make-jpegs") == 0) {
        return make_jpegs(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
