/*
 * Starts the battery helper and passes its result on as the exit code.
 */
#include "engine/battery/helper/HelperDaemon.h"

int main(int argc, char** argv) {
    return tovra::battery::runBatteryHelper(argc, argv);
}
