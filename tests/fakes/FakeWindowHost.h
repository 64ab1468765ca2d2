#pragma once

#include "window/WindowServices.h"

#include <QList>
#include <QStringList>

#include <functional>

namespace larkspan::test {

// The program around the window, as a test sets it up: the paste road writes down what it was
// given and answers as told; the desktop answers from the fields below.
class FakeWindowHost : public PasteRoad, public WindowHost {
public:
    std::optional<bool> select(const ClipItem& item) override
    {
        chosen.append(item);
        if (onSelect)
            onSelect(item);
        return takes;
    }
    void typeOut(const ClipItem& item) override { typedOut.append(item); }

    Qt::KeyboardModifiers heldModifiers() const override { return modifiers; }
    bool canSendKeys() const override { return sendsKeys; }
    bool canCaptureScreenText() const override { return capturesScreen; }
    void captureScreenText() override { ++captures; }
    std::optional<QString> chooseSavePath(const QString& proposedName, const QString& nameFilter) override
    {
        saveDialogs << proposedName + QStringLiteral(" | ") + nameFilter;
        return savePath;
    }
    bool isAssistantRequest(const QString& query) const override { return assistant && assistant(query); }
    bool hasCommandHint(const QString& query) const override { return commandHint && commandHint(query); }
    std::optional<ReleaseNote> releaseNote(const std::optional<QString>& seen, const QString& current,
                                           bool hasSeenWelcome) const override
    {
        return releaseNotes ? releaseNotes(seen, current, hasSeenWelcome) : std::nullopt;
    }

    QList<ClipItem> chosen;
    QList<ClipItem> typedOut;
    std::function<void(const ClipItem&)> onSelect; // called as the road takes an entry
    // What select() answers: false, only copied; true, taken over; none, no paste road.
    std::optional<bool> takes = false;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    bool sendsKeys = false;
    bool capturesScreen = false;
    int captures = 0;
    std::optional<QString> savePath; // none: the dialog is cancelled
    QStringList saveDialogs;
    std::function<bool(const QString&)> assistant;
    std::function<bool(const QString&)> commandHint;
    std::function<std::optional<ReleaseNote>(const std::optional<QString>&, const QString&, bool)> releaseNotes;
};

} // namespace larkspan::test
