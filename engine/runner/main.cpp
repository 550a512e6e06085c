/*
 * Hands the process arguments to the engine and returns its status.
 */
#include "engine/runner/Runner.h"

int main(int argc, char** argv) {
    return tovra::engine::runEngine(argc, argv);
}
