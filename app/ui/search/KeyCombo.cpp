/*
 * Converts one key with its modifiers between Qt key presses, display text and the stored JSON
 * form. A press goes through codeForQtKey() and charactersForQtKey(), whose results from() checks
 * and turns into a KeyCombo; qtKeyForCode() leads back to Qt. Constant tables searched from the
 * front drive all the lookups, so the order of entries matters where a code occurs twice. toJson()
 * and toJsonText() write the same six fields that fromJson() demands.
 */
#include "app/ui/search/KeyCombo.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <Qt>
#include <array>
#include <cmath>

namespace tovra::ui {
namespace {

// Pairs a stored key code with the text shown for it, which takes precedence over the characters
// the key types.
struct NamedKey {
    std::uint16_t code;
    const char16_t* text;
};

// Codes with a display name.
constexpr std::array<NamedKey, 26> kNamed = {{
    {49, u"Space"},   {36, u"\u21A9"},  {48, u"\u21E5"},  {51, u"\u232B"},  {117, u"\u2326"},
    {53, u"\u238B"},  {123, u"\u2190"}, {124, u"\u2192"}, {125, u"\u2193"}, {126, u"\u2191"},
    {115, u"\u2196"}, {119, u"\u2198"}, {116, u"\u21DE"}, {121, u"\u21DF"}, {122, u"F1"},
    {120, u"F2"},     {99, u"F3"},      {118, u"F4"},     {96, u"F5"},      {97, u"F6"},
    {98, u"F7"},      {100, u"F8"},     {101, u"F9"},     {109, u"F10"},    {103, u"F11"},
    {111, u"F12"},
}};

// The codes of F1 to F12 in that order. They are scattered (F1 is 122, F5 is 96, F12 is 111), so
// membership needs a list and cannot be a range test.
constexpr std::array<std::uint16_t, 12> kFunctionKeys = {122, 120, 99,  118, 96,  97,
                                                         98,  100, 101, 109, 103, 111};

// One row links a Qt key, its stored code and the unshifted character it types. Two Qt keys may
// share a code, as Tab and Backtab do with 48.
struct QtKey {
    int qt;
    std::uint16_t code;
    char16_t character;  // 0: a key without characters of its own
};

// Qt keys and the stored form's codes (the ANSI layout's virtual key codes).
constexpr std::array<QtKey, 76> kQtKeys = {{
    {Qt::Key_A, 0, u'a'},      {Qt::Key_S, 1, u's'},          {Qt::Key_D, 2, u'd'},
    {Qt::Key_F, 3, u'f'},      {Qt::Key_H, 4, u'h'},          {Qt::Key_G, 5, u'g'},
    {Qt::Key_Z, 6, u'z'},      {Qt::Key_X, 7, u'x'},          {Qt::Key_C, 8, u'c'},
    {Qt::Key_V, 9, u'v'},      {Qt::Key_B, 11, u'b'},         {Qt::Key_Q, 12, u'q'},
    {Qt::Key_W, 13, u'w'},     {Qt::Key_E, 14, u'e'},         {Qt::Key_R, 15, u'r'},
    {Qt::Key_Y, 16, u'y'},     {Qt::Key_T, 17, u't'},         {Qt::Key_1, 18, u'1'},
    {Qt::Key_2, 19, u'2'},     {Qt::Key_3, 20, u'3'},         {Qt::Key_4, 21, u'4'},
    {Qt::Key_6, 22, u'6'},     {Qt::Key_5, 23, u'5'},         {Qt::Key_Equal, 24, u'='},
    {Qt::Key_9, 25, u'9'},     {Qt::Key_7, 26, u'7'},         {Qt::Key_Minus, 27, u'-'},
    {Qt::Key_8, 28, u'8'},     {Qt::Key_0, 29, u'0'},         {Qt::Key_BracketRight, 30, u']'},
    {Qt::Key_O, 31, u'o'},     {Qt::Key_U, 32, u'u'},         {Qt::Key_BracketLeft, 33, u'['},
    {Qt::Key_I, 34, u'i'},     {Qt::Key_P, 35, u'p'},         {Qt::Key_Return, 36, u'\r'},
    {Qt::Key_L, 37, u'l'},     {Qt::Key_J, 38, u'j'},         {Qt::Key_Apostrophe, 39, u'\''},
    {Qt::Key_K, 40, u'k'},     {Qt::Key_Semicolon, 41, u';'}, {Qt::Key_Backslash, 42, u'\\'},
    {Qt::Key_Comma, 43, u','}, {Qt::Key_Slash, 44, u'/'},     {Qt::Key_N, 45, u'n'},
    {Qt::Key_M, 46, u'm'},     {Qt::Key_Period, 47, u'.'},    {Qt::Key_Tab, 48, u'\t'},
    {Qt::Key_Space, 49, u' '}, {Qt::Key_QuoteLeft, 50, u'`'}, {Qt::Key_Backspace, 51, 0},
    {Qt::Key_Escape, 53, 0},   {Qt::Key_F5, 96, 0},           {Qt::Key_F6, 97, 0},
    {Qt::Key_F7, 98, 0},       {Qt::Key_F3, 99, 0},           {Qt::Key_F8, 100, 0},
    {Qt::Key_F9, 101, 0},      {Qt::Key_F11, 103, 0},         {Qt::Key_F10, 109, 0},
    {Qt::Key_F12, 111, 0},     {Qt::Key_Home, 115, 0},        {Qt::Key_PageUp, 116, 0},
    {Qt::Key_Delete, 117, 0},  {Qt::Key_F4, 118, 0},          {Qt::Key_End, 119, 0},
    {Qt::Key_F2, 120, 0},      {Qt::Key_PageDown, 121, 0},    {Qt::Key_F1, 122, 0},
    {Qt::Key_Left, 123, 0},    {Qt::Key_Right, 124, 0},       {Qt::Key_Down, 125, 0},
    {Qt::Key_Up, 126, 0},      {Qt::Key_Enter, 76, 0},        {Qt::Key_Insert, 114, 0},
    {Qt::Key_Backtab, 48, 0},
}};

}  // namespace

std::optional<QString> KeyCombo::namedKey(std::uint16_t keyCode) {
    for (const NamedKey& k : kNamed) {
        if (k.code == keyCode) {
            return QString::fromUtf16(k.text);
        }
    }
    return std::nullopt;
}

bool KeyCombo::isFunctionKey(std::uint16_t keyCode) {
    return std::find(kFunctionKeys.begin(), kFunctionKeys.end(), keyCode) != kFunctionKeys.end();
}

QString KeyCombo::display() const {
    QString out;
    if (control) {
        out += QChar(0x2303);
    }
    if (option) {
        out += QChar(0x2325);
    }
    if (shift) {
        out += QChar(0x21E7);
    }
    if (command) {
        out += QChar(0x2318);
    }
    return out + key;
}

std::optional<KeyCombo> KeyCombo::from(std::uint16_t keyCode,
                                       const std::optional<QString>& characters,
                                       Modifiers modifiers) {
    // The table's name wins over the typed characters: code 36 with "\r" becomes "↩", while code
    // 40 with "k" has no name and becomes "K".
    const QString text = namedKey(keyCode).value_or(characters.value_or(QString()).toUpper());
    // Without a name or characters there is nothing to show. Insert (114) and keypad Enter (76)
    // end here when their characters come from charactersForQtKey().
    if (text.isEmpty()) {
        return std::nullopt;
    }
    // Shift alone does not count as a modifier, so Shift+K is refused, while F5 is accepted with
    // no modifier at all.
    if (!modifiers.control && !modifiers.option && !modifiers.command && !isFunctionKey(keyCode)) {
        return std::nullopt;
    }
    return KeyCombo{keyCode,          text, modifiers.control, modifiers.option, modifiers.shift,
                    modifiers.command};
}

// The result is optional because 0 is a real code, that of the A key, and so cannot stand for "not
// found". Backtab, which Qt reports for Shift+Tab, gives the same code as Tab.
std::optional<std::uint16_t> KeyCombo::codeForQtKey(int qtKey) {
    for (const QtKey& k : kQtKeys) {
        if (k.qt == qtKey) {
            return k.code;
        }
    }
    return std::nullopt;
}

std::optional<int> KeyCombo::qtKeyForCode(std::uint16_t keyCode) {
    for (const QtKey& k : kQtKeys) {
        if (k.code == keyCode) {
            return k.qt;  // the first of two Qt keys for one code (Tab before Backtab)
        }
    }
    return std::nullopt;
}

std::optional<QString> KeyCombo::charactersForQtKey(int qtKey) {
    for (const QtKey& k : kQtKeys) {
        if (k.qt == qtKey) {
            // A character of 0 marks keys such as the arrows and Escape and yields none; Space and
            // Tab do yield text, " " and "\t".
            return k.character != 0 ? std::optional<QString>(QString(QChar(k.character)))
                                    : std::nullopt;
        }
    }
    return std::nullopt;
}

QJsonObject KeyCombo::toJson() const {
    // QJsonObject keeps keys sorted; the writer of the stored form orders them itself.
    return {{"keyCode", int(keyCode)}, {"key", key},     {"control", control},
            {"option", option},        {"shift", shift}, {"command", command}};
}

QByteArray KeyCombo::toJsonText() const {
    // The key's text escaped as JSON: the one-element array's text without its brackets.
    const QByteArray quoted = QJsonDocument(QJsonArray{key}).toJson(QJsonDocument::Compact);
    const auto flag = [](bool on) {
        return on ? QByteArrayLiteral("true") : QByteArrayLiteral("false");
    };
    // Built by hand to fix the order of the keys. For Control+Option+K the array text ["K"] is 5
    // bytes, of which the middle 3 are the quoted key, and the result is
    // {"keyCode":40,"key":"K","control":true,"option":true,"shift":false,"command":false}.
    return "{\"keyCode\":" + QByteArray::number(keyCode) +
           ",\"key\":" + quoted.mid(1, quoted.size() - 2) + ",\"control\":" + flag(control) +
           ",\"option\":" + flag(option) + ",\"shift\":" + flag(shift) +
           ",\"command\":" + flag(command) + "}";
}

base::Expected<KeyCombo, QString> KeyCombo::fromJson(const QJsonObject& object) {
    // Returns an error message, or nullopt when the value is present with the right type; a null
    // value counts as a wrong type, not as missing.
    const auto need = [&](const char* name, QJsonValue::Type type) -> std::optional<QString> {
        const QJsonValue value = object.value(QLatin1String(name));
        if (value.isUndefined()) {
            return QStringLiteral("missing key \"%1\"").arg(QLatin1String(name));
        }
        if (value.type() != type) {
            return QStringLiteral("wrong type for key \"%1\"").arg(QLatin1String(name));
        }
        return std::nullopt;
    };
    for (const auto& [name, type] :
         {std::pair{"keyCode", QJsonValue::Double}, std::pair{"key", QJsonValue::String},
          std::pair{"control", QJsonValue::Bool}, std::pair{"option", QJsonValue::Bool},
          std::pair{"shift", QJsonValue::Bool}, std::pair{"command", QJsonValue::Bool}}) {
        if (auto error = need(name, type)) {
            return base::unexpected(*error);
        }
    }
    const double code = object.value("keyCode").toDouble();
    // JSON numbers arrive as doubles, so -1, 65536 and 40.5 are refused here, while 0 and 65535
    // pass. The check has to precede the cast, since converting an out-of-range double to uint16_t
    // is undefined behaviour.
    if (code < 0 || code > 65535 || code != std::floor(code)) {
        return base::unexpected(QStringLiteral("keyCode out of range"));
    }
    // The fields are taken as stored: the key text is not derived again from the code, and the
    // modifier rule of from() is not applied.
    return KeyCombo{std::uint16_t(code),
                    object.value("key").toString(),
                    object.value("control").toBool(),
                    object.value("option").toBool(),
                    object.value("shift").toBool(),
                    object.value("command").toBool()};
}

}  // namespace tovra::ui
