// The helper program exactly as shipped, but trusting the test's fake sudo.

#include <string>
#include <vector>

#include "app/askpass/core/AskpassMain.h"

int main(int argc, char** argv) {
    tovra::askpass::AskpassMain::Options options;
    options.sudoPath = TOVRA_FAKE_SUDO;
    return tovra::askpass::AskpassMain::run(std::vector<std::string>(argv, argv + argc), options);
}
