#pragma once

#include "window/CompareView.h"
#include "window/ContentView.h"
#include "window/FileExport.h"
#include "window/PreviewPane.h"
#include "window/RowMenu.h"
#include "window/ShortcutsHelpModel.h"

#include <QObject>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

namespace larkspan {

// The leaves of the window over its state: what each row shows and its menus, the drag of an
// entry, the preview pane and the compare view following the window's flags, the combine basket
// with its bar, bulk menu and paste-several tip, and the shortcut help. QML binds to the objects
// here; every change goes through the window (ContentView) or the store. Main thread only.
class ContentLeaves : public QObject {
    Q_OBJECT
    Q_PROPERTY(larkspan::PreviewPane* preview READ preview CONSTANT)
    Q_PROPERTY(larkspan::CompareView* compare READ compare CONSTANT)
    Q_PROPERTY(larkspan::ShortcutsHelpModel* help READ help CONSTANT)
    Q_PROPERTY(larkspan::MenuModel* menu READ menu CONSTANT)
    Q_PROPERTY(larkspan::MenuModel* previewMenu READ previewMenu CONSTANT)
    // The selected entry's quick actions (its row shows them as buttons).
    Q_PROPERTY(larkspan::MenuModel* selectedQuickActions READ selectedQuickActions CONSTANT)
    // The combine bar.
    Q_PROPERTY(int basketCount READ basketCount NOTIFY basketChanged)
    Q_PROPERTY(QString basketText READ basketText NOTIFY basketChanged)
    Q_PROPERTY(bool canCompare READ canCompare NOTIFY basketChanged)
    Q_PROPERTY(bool canPaste READ canPaste NOTIFY basketChanged)
    Q_PROPERTY(QStringList joinerTitles READ joinerTitles CONSTANT)
    Q_PROPERTY(int joinerIndex READ joinerIndex WRITE setJoinerIndex NOTIFY basketChanged)
    // The paste-several tip.
    Q_PROPERTY(QString severalTipText READ severalTipText NOTIFY severalTipChanged)
    // The rows' clock (ClipRow's `now`): moves every 5 s.
    Q_PROPERTY(QDateTime now READ now NOTIFY nowChanged)

public:
    struct Services {
        // The paste road, the same the window hands chosen entries to.
        ContentView::SelectCallback onSelect;
        // The desktop's save dialog (tests: a path).
        FileExport::SavePanel savePanel;
        // Synthetic keys reach other applications; the screen-text capture exists.
        std::function<bool()> canSendKeys;
        std::function<bool()> canCaptureScreen;
        std::function<void()> captureScreen;
        std::function<void()> refreshTrayIcon;
    };

    ContentLeaves(ContentView& view, Services services, QObject* parent = nullptr);
    ~ContentLeaves() override;

    PreviewPane* preview() const { return m_preview.get(); }
    CompareView* compare() const { return m_compare.get(); }
    ShortcutsHelpModel* help() const { return m_help.get(); }
    // The one menu open at a time (a row's context or AI menu, the bulk menu).
    MenuModel* menu() const { return m_menu.get(); }
    // The preview's "More" (quick actions).
    MenuModel* previewMenu() const { return m_previewMenu.get(); }
    MenuModel* selectedQuickActions() const { return m_selectedQuick.get(); }

    // --- Rows ------------------------------------------------------------------------------------
    // What the row at this list position shows (ClipRowData; invalid outside the list).
    Q_INVOKABLE QVariant rowData(int position) const;
    RowInputs rowInputs(int position) const;
    // Builds the context menu or the AI menu of a row into `menu`; false when there is no row.
    Q_INVOKABLE bool buildContextMenu(int position);
    Q_INVOKABLE bool buildAIMenu(int position);
    RowActions rowActions(const ClipItem& item);
    // Starts dragging the entry at this position out of the window (blocks until it is dropped).
    Q_INVOKABLE void startDrag(QObject* source, int position);
    // The collection names offered on rows, worked out once per change of the history.
    QStringList collections() const;

    // --- Combine basket --------------------------------------------------------------------------
    int basketCount() const { return int(m_view.basket().size()); }
    QString basketText() const;
    bool canCompare() const { return basketCount() == 2; }
    bool canPaste() const { return basketCount() >= 2; }
    QStringList joinerTitles() const;
    int joinerIndex() const { return int(m_view.joiner()); }
    void setJoinerIndex(int index);
    // The ticked entries still in the history (tick order), and of them those that may still be
    // combined: an entry may have become a secret since it was ticked.
    QList<ClipItem> resolvedBasket() const;
    QList<ClipItem> combinableBasket() const;
    Q_INVOKABLE void combineBasket();
    Q_INVOKABLE void compareBasket();
    Q_INVOKABLE void clearBasket();
    Q_INVOKABLE void buildBasketMenu();
    void saveBasket(const QList<ClipItem>& items);
    // A paste or drag from the window: counts toward the paste-several tip.
    void noteSeveralPaste();
    QString severalTipText() const;
    QDateTime now() const;
    Q_INVOKABLE void severalTipShowMe();
    Q_INVOKABLE void severalTipClose();

Q_SIGNALS:
    void basketChanged();
    // An AI action was chosen from a row's AI menu (the AI service runs it).
    void aiActionRequested(const QUuid& entry, const QString& actionId);
    void severalTipChanged();
    void nowChanged();

private:
    void followPreview();
    void followCompare();
    void followSelectedQuickActions();
    std::optional<ClipItem> lookup(const QUuid& id) const;
    int positionOf(const QUuid& id) const { return m_view.filteredPosition(id); }
    void tellFailure(const std::optional<QString>& problem);

    ContentView& m_view;
    Services m_services;
    std::unique_ptr<PreviewPane> m_preview;
    std::unique_ptr<CompareView> m_compare;
    std::unique_ptr<ShortcutsHelpModel> m_help;
    std::unique_ptr<MenuModel> m_menu;
    std::unique_ptr<MenuModel> m_previewMenu;
    std::unique_ptr<MenuModel> m_selectedQuick;
    mutable QStringList m_collections;
    mutable bool m_collectionsDirty = true;
};

} // namespace larkspan
