/*
 * Hands the process arguments to runBatteryTool and returns its exit status.
 */
#include "engine/battery/cli/BatteryTool.h"

int main(int argc, char** argv) {
    return tovra::battery::runBatteryTool(argc, argv);
}
