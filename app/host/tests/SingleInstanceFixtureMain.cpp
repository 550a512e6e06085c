// Both ends of the single-instance hand-off for its tests, on whatever session bus the
// environment names:
//   single-instance-fixture serve       owns the name, says "owner", then is busy (its loop
//                                       stopped) until a line on stdin: "serve" frees the loop,
//                                       which prints "open <link>" per hand-off until stdin
//                                       closes; "leave" exits at once with 3, answering nobody.
//   single-instance-fixture claim LINK  a second start: prints "waiting" when told to wait, then
//                                       the outcome ("owner", "handedOff", "failed: why").

#include <unistd.h>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <iostream>
#include <string>

#include "app/host/SingleInstance.h"

using tovra::host::SingleInstance;

namespace {

void say(const QString& line) {
    std::printf("%s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    SingleInstance instance([](const QString& link) { say(QStringLiteral("open ") + link); });
    if (args.value(0) == "serve") {
        if (instance.claim(QString()) != SingleInstance::Claim::owner) {
            say(QStringLiteral("not owner"));
            return 2;
        }
        say(QStringLiteral("owner"));
        std::string line;
        std::getline(std::cin, line);  // busy: nothing on the bus is read meanwhile
        if (line == "leave")
            _exit(3);
        QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(&input, &QSocketNotifier::activated, [&] {
            char buffer[256];
            if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
                QCoreApplication::quit();
        });
        return QCoreApplication::exec();
    }
    if (args.value(0) == "claim" && args.size() == 2) {
        switch (instance.claim(args[1], [] { say(QStringLiteral("waiting")); })) {
            case SingleInstance::Claim::owner:
                say(QStringLiteral("owner"));
                return 0;
            case SingleInstance::Claim::handedOff:
                say(QStringLiteral("handedOff"));
                return 0;
            case SingleInstance::Claim::noBus:
                say(QStringLiteral("noBus"));
                return 1;
            case SingleInstance::Claim::failed:
                say(QStringLiteral("failed: ") + instance.failure());
                return 1;
        }
    }
    std::fputs("usage: single-instance-fixture serve | claim LINK\n", stderr);
    return 2;
}
