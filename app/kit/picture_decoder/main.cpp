// tovra-picture-decoder: the decoder process of the app's thumbnails and previews (SafeImage.h).
// Started by the app with its end of a socket on descriptor 3; decodes one picture per job.

#include "app/kit/platform/SafeImage.h"
#include "platform/ConfinedWorkers.h"

int main() {
    return tovra::platform::serveConfinedJobs(tovra::platform::kConfinedWorkerFd,
                                              &tovra::kit::SafeImage::answerRequest);
}
