#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <cstdint>
#include <optional>

#include "base/Expected.h"

namespace tovra::ui {

// One key with its modifier keys, in the stored form hot keys are kept in: the key's virtual
// key code of the stored form's keyboard (a table maps Qt keys to it and back), the text shown
// for it, and Control, Option (Alt), Shift and Command (Super).
struct KeyCombo {
    std::uint16_t keyCode = 0;
    QString key;
    bool control = false;
    bool option = false;
    bool shift = false;
    bool command = false;

    friend bool operator==(const KeyCombo&, const KeyCombo&) = default;

    struct Modifiers {
        bool control = false;
        bool option = false;
        bool shift = false;
        bool command = false;
    };

    // The modifier symbols ⌃⌥⇧⌘ of the held modifiers, then the key: "⌃⌥K", "⇧⌘↩", "F5".
    QString display() const;
    // A combination from a key press, or none: a key without a name or characters, or one that
    // is not F1–F12 pressed without Control, Option or Command.
    static std::optional<KeyCombo> from(std::uint16_t keyCode,
                                        const std::optional<QString>& characters,
                                        Modifiers modifiers);

    // The key's name for the codes that have one ("Space", "↩", "F1"…).
    static std::optional<QString> namedKey(std::uint16_t keyCode);
    static bool isFunctionKey(std::uint16_t keyCode);

    // Qt's key for a stored code and back; keys outside the table have none.
    static std::optional<std::uint16_t> codeForQtKey(int qtKey);
    static std::optional<int> qtKeyForCode(std::uint16_t keyCode);
    // The key's characters, ignoring modifiers (lower case for letters), as a key press gives.
    static std::optional<QString> charactersForQtKey(int qtKey);

    QJsonObject toJson() const;
    // The stored text: one object, keys in the order keyCode, key, control, option, shift,
    // command.
    QByteArray toJsonText() const;
    // Needs all six keys with the right types; others are ignored.
    static base::Expected<KeyCombo, QString> fromJson(const QJsonObject& object);
};

}  // namespace tovra::ui
