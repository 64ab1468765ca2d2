#pragma once

#include "pasting/PasteStack.h"
#include "window/BasketActions.h"
#include "window/RowMenu.h"
#include "window/WindowTypes.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <memory>
#include <optional>

namespace larkspan {

class AppSettings;
class ClipboardStore;
class Clock;
class PasteRoad;
class WindowHost;

// The combine basket: the entries ticked for combining (in tick order), the joiner, the combine
// bar with its bulk menu, and the paste-several tip that suggests the basket or the paste stack
// after several single pastes in a row. Every operation resolves the ticks through the history
// again: an entry may be gone or have become a secret since it was ticked. Main thread only.
class WindowBasket : public QObject, private BasketActions::MenuTarget {
    Q_OBJECT
    Q_PROPERTY(QStringList basket READ basketTexts NOTIFY basketChanged)
    Q_PROPERTY(int count READ count NOTIFY basketChanged)
    Q_PROPERTY(QString text READ text NOTIFY basketChanged)
    Q_PROPERTY(bool canCompare READ canCompare NOTIFY basketChanged)
    Q_PROPERTY(bool canPaste READ canPaste NOTIFY basketChanged)
    Q_PROPERTY(QStringList joinerTitles READ joinerTitles CONSTANT)
    Q_PROPERTY(larkspan::WindowTypes::Joiner joiner READ joiner WRITE setJoiner NOTIFY joinerChanged)
    Q_PROPERTY(int joinerIndex READ joinerIndex WRITE setJoinerIndex NOTIFY joinerChanged)
    // The bulk menu of the combine bar, built when it opens.
    Q_PROPERTY(larkspan::MenuModel* menu READ menu CONSTANT)
    // The paste-several tip.
    Q_PROPERTY(bool showSeveralTip READ showSeveralTip WRITE setShowSeveralTip NOTIFY showSeveralTipChanged)
    Q_PROPERTY(QString severalTipText READ severalTipText NOTIFY severalTipTextChanged)

public:
    using Joiner = WindowTypes::Joiner;

    // The services must outlive the basket.
    WindowBasket(ClipboardStore& store, AppSettings& settings, const PasteStack& pasteStack, Clock& clock,
                 PasteRoad& pasteRoad, WindowHost& host, QObject* parent = nullptr);
    ~WindowBasket() override;

    const QList<QUuid>& ids() const { return m_ids; }
    void setIds(const QList<QUuid>& ids);
    bool contains(const QUuid& id) const { return m_ids.contains(id); }
    // Ticks an entry, or unticks it when it is ticked.
    void toggle(const ClipItem& item);
    Q_INVOKABLE void toggleEntry(const QString& id);
    int count() const { return int(m_ids.size()); }
    QString text() const;
    bool canCompare() const { return count() == 2; }
    bool canPaste() const { return count() >= 2; }
    QStringList basketTexts() const;
    Joiner joiner() const { return m_joiner; }
    void setJoiner(Joiner joiner);
    static QStringList joinerTitles();
    int joinerIndex() const { return int(m_joiner); }
    void setJoinerIndex(int index);
    MenuModel* menu() const { return m_menu.get(); }

    // The ticked entries still in the history (tick order), and of them those that may still be
    // combined.
    QList<ClipItem> resolved() const;
    QList<ClipItem> combinable() const;
    // Combine: the texts joined go down the paste road as a new entry; the ticks are cleared.
    Q_INVOKABLE void combine();
    // Compare: two ticked texts open in the compare view (compareWanted); the ticks are cleared.
    Q_INVOKABLE void compare();
    Q_INVOKABLE void clear() { setIds({}); }
    Q_INVOKABLE void buildMenu();
    void save(const QList<ClipItem>& items);

    // The paste-several tip: a paste or a drag of one entry from the window counts toward it.
    const PasteSeveralTip& severalTip() const { return m_severalTip; }
    void setSeveralTip(const PasteSeveralTip& tip) { m_severalTip = tip; }
    bool showSeveralTip() const { return m_showSeveralTip; }
    void setShowSeveralTip(bool show);
    void noteSeveralPaste();
    QString severalTipText() const;
    // "Show me": the shortcut help (helpWanted); "Close". Either way the tip never shows again.
    Q_INVOKABLE void severalTipShowMe();
    Q_INVOKABLE void severalTipClose();

Q_SIGNALS:
    void basketChanged();
    void joinerChanged();
    void showSeveralTipChanged();
    void severalTipTextChanged();
    void compareWanted(const larkspan::ComparePair& pair);
    void helpWanted();
    // Something the user asked for failed (saving a file): the window's error line tells it.
    void failed(const QString& sentence);

private:
    // BasketActions::MenuTarget: the bulk menu's items.
    void pinTicked(bool pin) override;
    void assignTicked(const std::optional<QString>& collection) override;
    void saveTicked() override;
    void deleteTicked() override;

    ClipboardStore& m_store;
    AppSettings& m_settings;
    const PasteStack& m_pasteStack;
    Clock& m_clock;
    PasteRoad& m_pasteRoad;
    WindowHost& m_host;
    QList<QUuid> m_ids;
    Joiner m_joiner = Joiner::newline;
    std::unique_ptr<MenuModel> m_menu;
    PasteSeveralTip m_severalTip;
    bool m_showSeveralTip = false;
};

} // namespace larkspan
