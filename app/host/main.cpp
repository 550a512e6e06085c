/*
 * Runs the app without passing hooks; runApp's result is the exit status.
 */
#include "app/host/AppHost.h"

int main(int argc, char** argv) {
    return tovra::host::runApp(argc, argv);
}
