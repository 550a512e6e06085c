/*
 * Passes the arguments on and returns the tool's exit status.
 */
#include "engine/sensors/cli/SensorsTool.h"

int main(int argc, char** argv) {
    return tovra::sensors::runSensorsTool(argc, argv);
}
