/*
 * Checks that hashing a picture in a worker process gives the same record or error text as hashing
 * it in this process. The same entry goes through hash_one_image and through
 * ConfinedImageHasher::hash, and the two results are compared for good, broken and missing
 * pictures. Further tests put a FIFO in a picture's place and use a worker that ends without
 * answering. The pool's count of started workers shows whether a worker outlived its jobs or had
 * to be replaced.
 */
#include "engine/duplicates/core/tools/similar_images/ConfinedHashing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>
#include <chrono>
#include <functional>
#include <future>

#include "ImageFixtures.h"
#include "base/tests/TempDir.h"
#include "engine/duplicates/core/common/image/ImageLoading.h"
#include "engine/duplicates/core/tools/similar_images/SimilarImages.h"

namespace tovra::finder {
namespace {

using namespace tovra::finder::testing;

class ConfinedHashingTest : public ::testing::Test {
  protected:
    // The decoding hooks have to be registered before hash_one_image runs in this process.
    void SetUp() override { register_image_decoding_hooks(); }
    std::string at(const std::string& name) { return (dir_.path() / name).string(); }
    // Only the path is filled in, so whatever else a returned record holds was produced by the
    // hashing.
    static ImagesEntry entry(const std::string& path) {
        return ImagesEntry{path, 0, 0, 0, 0, {}, 0};
    }
    base::TempDir dir_;
};

// The worker runs the same decoding and hashing: records and error texts come back unchanged,
// for every route and with every setting the request carries.
TEST_F(ConfinedHashingTest, RecordsAndErrorsAreThoseOfDecodingInProcess) {
    Raster picture = make_picture(21, 120, 90);
    Raster see_through = Raster::blank(60, 40, PixelLayout::Rgba8);
    for (std::size_t i = 0; i < see_through.data.size(); ++i)
        see_through.data[i] = static_cast<std::uint8_t>(i * 7 % 251);
    write_jpeg(at("turned.jpg"), picture, 90, 6);
    write_png(at("a.png"), picture);
    write_tiff(at("a.tif"), picture);
    write_tga(at("a.tga"), picture, true);
    write_dng(at("a.dng"), picture);
    ASSERT_TRUE(write_avif(at("a.avif"), picture, 6));
    ASSERT_TRUE(write_jxl(at("a.jxl"), picture));
    write_bytes(at("garbage.jpg"), "not a picture");
    write_bytes(at("garbage.NEF"), "not a raw file");
    // The last three names must fail: two files hold text under a picture's extension, and
    // missing.png is never written. Their error texts are compared as strictly as the records.
    std::vector<std::string> names = {"turned.jpg",  "a.png",      "a.tif", "a.tga",
                                      "a.dng",       "a.avif",     "a.jxl", "garbage.jpg",
                                      "garbage.NEF", "missing.png"};
    // Hash size, algorithm, filter and mirror mode all vary, so a setting lost on the way to the
    // worker would show as a different record. Three settings with ten names make 30 jobs for the
    // same hasher.
    const std::vector<SimilarImagesParameters> settings = {
        SimilarImagesParameters::make(0, 16, HashAlgorithm::Gradient, ResizeFilter::Triangle, false,
                                      false, MirrorMode::Off),
        SimilarImagesParameters::make(0, 8, HashAlgorithm::Blockhash, ResizeFilter::Lanczos3, false,
                                      false, MirrorMode::MirrorFlipRotate90),
        SimilarImagesParameters::make(0, 32, HashAlgorithm::DoubleGradient, ResizeFilter::Nearest,
                                      false, false, MirrorMode::MirrorFlip),
    };
    ConfinedImageHasher confined(DecodingLimits{}, 2);
    for (const auto& params : settings) {
        for (const auto& name : names) {
            SCOPED_TRACE(name + " hash size " + std::to_string(params.hash_size));
            auto here = hash_one_image(entry(at(name)), params);
            auto there = confined.hash(entry(at(name)), params);
            // The message picks the side that failed: if the in-process result holds a value, the
            // worker's must be the one with an error. It is evaluated only when the assertion
            // fails, so error() is not asked of a good result.
            ASSERT_EQ(here.hasValue(), there.hasValue()) << (here ? there.error() : here.error());
            if (here) {
                EXPECT_EQ(*here, *there);
                // Keeps two records that are equal only because both lack hashes from passing.
                EXPECT_FALSE(there->hashes.empty());
            } else {
                EXPECT_EQ(here.error(), there.error());
            }
        }
    }
    // Bad files fail inside the worker without ending it; one job at a time needs one worker.
    EXPECT_EQ(confined.pool().startedWorkers(), 1u);
}

// A FIFO put in a picture's place (by a race with the walk) is refused at once: waiting for a
// writer would hold the search, and its stop, for ever.
TEST_F(ConfinedHashingTest, AFifoInAPicturesPlaceIsRefusedWithoutWaiting) {
    ASSERT_EQ(::mkfifo(at("pipe.png").c_str(), 0600), 0);
    const auto params = SimilarImagesParameters::make(
        0, 16, HashAlgorithm::Gradient, ResizeFilter::Triangle, false, false, MirrorMode::Off);
    ConfinedImageHasher confined(DecodingLimits{}, 1);
    using Hash = std::function<base::Expected<ImagesEntry, std::string>()>;
    // The first callable decodes in this process, the second through the worker; both have to
    // refuse the FIFO with the same text.
    for (const Hash& hash : {Hash([&] { return hash_one_image(entry(at("pipe.png")), params); }),
                             Hash([&] { return confined.hash(entry(at("pipe.png")), params); })}) {
        // The hash runs on its own thread so that the test can give up after 20 seconds. A future
        // from std::async waits for its thread when destroyed, which is why the failure branch has
        // to release the blocked open before it leaves.
        auto result = std::async(std::launch::async, hash);
        if (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            // Lets the blocked open go on, so that the test ends.
            int writer = ::open(at("pipe.png").c_str(), O_WRONLY | O_CLOEXEC);
            ::close(writer);
            FAIL() << "the FIFO was waited on";
        }
        auto hashed = result.get();
        ASSERT_FALSE(hashed);
        EXPECT_EQ(plain(hashed.error()),
                  "Cannot open image file \"" + at("pipe.png") + "\": not a regular file");
    }
}

TEST_F(ConfinedHashingTest, AWorkerThatDiesIsOneClearErrorForItsPicture) {
    // The picture itself is valid, so the error expected below can only come from the worker.
    write_png(at("a.png"), make_picture(2, 32, 32));
    const auto params = SimilarImagesParameters::make(
        0, 16, HashAlgorithm::Gradient, ResizeFilter::Triangle, false, false, MirrorMode::Off);
    // A worker that ends without answering its job stands for a decoder that crashed.
    write_bytes(at("worker"), "#!/bin/sh\nprintf R >&3\n");
    // The script needs the execute bit before the hasher can start it as its worker program.
    std::filesystem::permissions(at("worker"), std::filesystem::perms::owner_all);
    ConfinedImageHasher confined(DecodingLimits{}, 1, at("worker"));
    // Each round uses up one worker, so the second job must get a fresh one. This shows that a
    // dead worker costs its own picture and does not block the pool; the count after the loop is
    // therefore 2.
    for (int i = 0; i < 2; ++i) {
        auto hashed = confined.hash(entry(at("a.png")), params);
        ASSERT_FALSE(hashed);
        EXPECT_EQ(plain(hashed.error()), "Cannot open image file \"" + at("a.png") +
                                             "\": " + std::string(kConfinedFailureReason));
    }
    EXPECT_EQ(confined.pool().startedWorkers(), 2u);
}

}  // namespace
}  // namespace tovra::finder
