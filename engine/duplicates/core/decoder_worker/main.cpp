// tovra-image-decoder: the decoder process of the look-alike search (ConfinedHashing.h). Started
// by the search with its end of a socket on descriptor 3; decodes and hashes one picture per job.

#include "engine/duplicates/core/common/image/DecoderModule.h"
#include "engine/duplicates/core/common/image/ImageLoading.h"
#include "engine/duplicates/core/tools/similar_images/ConfinedHashing.h"
#include "platform/ConfinedWorkers.h"

int main() {
    tovra::finder::register_image_decoding_hooks();
    // Loaded before the worker says it is ready: loading and starting the image libraries is the
    // worker's start, not part of its first picture's processor time.
    (void)tovra::finder::decoder_module();
    return tovra::platform::serveConfinedJobs(tovra::platform::kConfinedWorkerFd,
                                              &tovra::finder::answer_hash_request);
}
