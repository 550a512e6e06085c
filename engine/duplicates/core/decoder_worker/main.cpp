// tovra-image-decoder: the decoder process of the look-alike search (ConfinedHashing.h). Started
// by the search with its end of a socket on descriptor 3; decodes and hashes one picture per job.

#include "engine/duplicates/core/common/image/ImageLoading.h"
#include "engine/duplicates/core/tools/similar_images/ConfinedHashing.h"
#include "platform/ConfinedWorkers.h"

int main() {
    tovra::finder::register_image_decoding_hooks();
    return tovra::platform::serveConfinedJobs(tovra::platform::kConfinedWorkerFd,
                                              &tovra::finder::answer_hash_request);
}
