#pragma once

#include <QHash>
#include <QSet>
#include <QString>

#include <functional>
#include <utility>
#include <vector>

namespace larkspan {

// One keyboard layout described by the characters its keys give on a US keyboard.
struct KeyboardLayout {
    using Pair = std::pair<QString, QString>; // (Latin key, native character)

    QString id;   // "greek", "russian", "hebrew"
    QString name; // "Greek", "Russian", "Hebrew"
    QSet<QString> languages;
    std::vector<Pair> letterKeys;              // letters on both layouts, lower case
    std::vector<Pair> punctuationKeys;         // US punctuation key -> native letter
    std::vector<Pair> punctuationOnLetterKeys; // US letter key -> native punctuation
    bool hasCase = true;
    QHash<QString, QString> extraToLatin; // overrides of the reverse table
    bool foldsAccents = false;
    std::function<bool(char32_t)> isNative;

    bool operator==(const KeyboardLayout& other) const { return id == other.id; }

    QHash<QString, QString> toNative() const;
    QHash<QString, QString> toLatin() const;
    QHash<QString, QString> punctuationToNative() const;

    static const KeyboardLayout& greek();
    static const KeyboardLayout& russian();
    static const KeyboardLayout& hebrew();
};

} // namespace larkspan
