#pragma once

#include "window/WindowServices.h"

namespace larkspan::bench {

// The program around a window under measurement: nothing is pasted, nothing asked of the desktop.
class QuietWindowHost : public PasteRoad, public WindowHost {
public:
    std::optional<bool> select(const ClipItem&) override { return false; }
    void typeOut(const ClipItem&) override { }
    Qt::KeyboardModifiers eventModifiers() const override { return Qt::NoModifier; }
    bool canSendKeys() const override { return false; }
    bool canCaptureScreenText() const override { return false; }
    void captureScreenText() override { }
    std::optional<QString> chooseSavePath(const QString&, const QString&) override { return std::nullopt; }
    bool isAssistantRequest(const QString&) const override { return false; }
    bool hasCommandHint(const QString&) const override { return false; }
    std::optional<ReleaseNote> releaseNote(const std::optional<QString>&, const QString&, bool) const override
    {
        return std::nullopt;
    }
    // No menu opens in a benchmark: it closes at once without a choice.
    void showMenu(const QList<PopupMenuItem>&, const QPoint&, QWindow*, QObject*,
                  std::function<void(std::optional<int>)> done) override
    {
        done(std::nullopt);
    }
};

} // namespace larkspan::bench
