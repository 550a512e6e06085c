#include "app/menu/MenuAgent.h"

int main(int argc, char** argv) {
    return tovra::menu::runMenu(argc, argv);
}

#if defined(TOVRA_ADDRESS_SANITIZER)
// Qt's tray keeps the interface description it reads from the panel's watcher for the life of
// the process.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt6DBus\n";
}
#endif
