#pragma once

#include "window/WindowServices.h"

#include <QList>
#include <QPointer>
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

    Qt::KeyboardModifiers eventModifiers() const override { return modifiers; }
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
    // Shows the menu through `menus` when a test set them (the desktop's own), else keeps it open
    // until the test answers it with choose() or dismissMenu().
    void showMenu(const QList<PopupMenuItem>& items, const QPoint& globalPos, QWindow* parent, QObject* context,
                  std::function<void(std::optional<int>)> done) override
    {
        shownMenus.append(items);
        menuPositions.append(globalPos);
        if (menus) {
            menus->show(items, globalPos, parent, context, std::move(done));
            return;
        }
        dismissMenu();
        menuContext = context;
        menuDone = std::move(done);
    }

    // The open menu's item at a path of titles ({"Delete after…", "1 hour"}), or null.
    const PopupMenuItem* menuItem(const QStringList& path) const
    {
        if (shownMenus.isEmpty())
            return nullptr;
        const QList<PopupMenuItem>* level = &shownMenus.last();
        const PopupMenuItem* found = nullptr;
        for (const QString& title : path) {
            found = nullptr;
            for (const PopupMenuItem& item : *level) {
                if (item.title == title) {
                    found = &item;
                    break;
                }
            }
            if (!found)
                return nullptr;
            level = &found->children;
        }
        return found;
    }
    // Chooses the open menu's action at a path of titles, as the user would; false when the menu
    // is not open (or its owner is gone) or has no such action.
    bool choose(const QStringList& path)
    {
        const PopupMenuItem* item = menuItem(path);
        if (!item || item->type != PopupMenuItem::Type::action || !item->enabled || !menuDone || !menuContext)
            return false;
        const int id = item->id;
        auto done = std::move(menuDone);
        menuDone = nullptr;
        done(id);
        return true;
    }
    // Closes the open menu without a choice (Escape).
    void dismissMenu()
    {
        if (!menuDone)
            return;
        auto done = std::move(menuDone);
        menuDone = nullptr;
        if (menuContext)
            done(std::nullopt);
    }

    QList<ClipItem> chosen;
    QList<ClipItem> typedOut;
    std::function<void(const ClipItem&)> onSelect; // called as the road takes an entry
    // What select() answers: false, only copied; true, taken over; none, no paste road.
    std::optional<bool> takes = false;
    // The modifiers of the input event being handled, for choices that bring none of their own.
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    bool sendsKeys = false;
    bool capturesScreen = false;
    int captures = 0;
    std::optional<QString> savePath; // none: the dialog is cancelled
    QStringList saveDialogs;
    std::function<bool(const QString&)> assistant;
    std::function<bool(const QString&)> commandHint;
    std::function<std::optional<ReleaseNote>(const std::optional<QString>&, const QString&, bool)> releaseNotes;
    PopupMenus* menus = nullptr;            // the desktop's menus; none: the test answers them
    QList<QList<PopupMenuItem>> shownMenus; // every menu shown, in order
    QList<QPoint> menuPositions;
    QPointer<QObject> menuContext;
    std::function<void(std::optional<int>)> menuDone; // the open menu's answer, while it is open
};

} // namespace larkspan::test
