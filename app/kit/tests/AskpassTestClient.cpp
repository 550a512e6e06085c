// A helper stand-in for the administrator prompt's tests: asks the server on a socket with a
// prompt, as the askpass helper does but without its checks, and writes the password line to
// standard output.
//
//   askpass-test-client <socket> <prompt>
//
// Exit status: 0 password, 1 skipped, 2 refused, 3 unreachable, 64 usage.

#include "app/askpass/core/AskpassClient.h"

using namespace tovra::askpass;

int main(int argc, char** argv) {
    if (argc != 3)
        return 64;
    switch (
        AskpassClient::ask(argv[2], argv[1], 1, [](const AskpassWire::Peer&) { return true; })) {
        case AskpassClient::Outcome::password:
            return 0;
        case AskpassClient::Outcome::skipped:
            return 1;
        case AskpassClient::Outcome::refused:
            return 2;
        case AskpassClient::Outcome::unreachable:
            return 3;
    }
    return 3;
}
