/*
 * Hands the command line to runPrivacyTool and returns its exit status.
 */
#include "engine/privacy/cli/PrivacyTool.h"

int main(int argc, char** argv) {
    return tovra::privacy::runPrivacyTool(argc, argv);
}
