// TovraAskpass: the program sudo runs to ask the app for the administrator password.

#include <string>
#include <vector>

#include "app/askpass/core/AskpassMain.h"

int main(int argc, char** argv) {
    return tovra::askpass::AskpassMain::run(std::vector<std::string>(argv, argv + argc));
}
