#pragma once

// How an engine run or a one-shot engine command went wrong. The cases carry no wording of
// their own: screens choose their text from the case.

#include <QMetaType>
#include <QString>
#include <variant>

namespace tovra::kit {

struct EngineError {
    // The entry script is not an executable file (its path), or the process could not start
    // (the launch error's description).
    struct NotFound {
        QString text;
        bool operator==(const NotFound&) const = default;
    };
    // Exit status 2: the last non-empty line of standard error.
    struct Refused {
        QString text;
        bool operator==(const Refused&) const = default;
    };
    // Any other end: the exit status, or the number of the signal that ended the process.
    struct Failed {
        int status = 0;
        QString text;
        bool operator==(const Failed&) const = default;
    };
    // Exit status 3 of an event run.
    struct DiskFull {
        bool operator==(const DiskFull&) const = default;
    };

    std::variant<NotFound, Refused, Failed, DiskFull> value;

    bool operator==(const EngineError&) const = default;
    template <typename T>
    const T* get() const {
        return std::get_if<T>(&value);
    }
};

// For logs and test failure messages, never for screens.
QString debugText(const EngineError& error);

}  // namespace tovra::kit

Q_DECLARE_METATYPE(tovra::kit::EngineError)
