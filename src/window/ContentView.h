#pragma once

#include "platform/Launcher.h"
#include "snippets/Snippet.h"
#include "window/WindowServices.h"
#include "window/WindowTypes.h"

#include <QObject>
#include <QUrl>
#include <QVariant>

#include <memory>

namespace larkspan {

class ActionRunner;
class Announcer;
class OffScreenHold;
class Clock;
class PasteSuggestions;
class ProposalBar;
class QuickActions;
class RowClock;
class SearchBars;
class ShortcutsHelpModel;
class SimilarSearch;
class WarmUp;
class WindowBasket;
class WindowHeader;
class WindowKeys;
class WindowLayout;
class WindowList;
class WindowPreview;
class WindowQuery;
class WindowRoute;
struct KeyPress;

// The popover's content: the root of the window's state. It makes the parts the window is made of
// (each a small object the QML that shows it binds to: the route between screens, the query and
// filters, the list and its selection, the layout, the header, the preview and compare view, the
// combine basket, the bars, the actions on entries and the shortcut help), carries out the window's
// reactions between them (typing leaves the similar listing, a filter selects the first row, the
// main content coming on screen selects the first row and warms the search up…) and its lifecycle.
// Nothing here draws. Main thread only.
class ContentView : public QObject, private Launcher {
    Q_OBJECT
    Q_MOC_INCLUDE("window/ActionRunner.h")
    Q_MOC_INCLUDE("window/PasteSuggestions.h")
    Q_MOC_INCLUDE("window/ProposalBar.h")
    Q_MOC_INCLUDE("window/SearchBars.h")
    Q_MOC_INCLUDE("window/ShortcutsHelpModel.h")
    Q_MOC_INCLUDE("window/SimilarSearch.h")
    Q_MOC_INCLUDE("window/WindowBasket.h")
    Q_MOC_INCLUDE("window/WindowHeader.h")
    Q_MOC_INCLUDE("window/WindowLayout.h")
    Q_MOC_INCLUDE("window/WindowList.h")
    Q_MOC_INCLUDE("window/WindowPreview.h")
    Q_MOC_INCLUDE("window/WindowQuery.h")
    Q_MOC_INCLUDE("window/WindowRoute.h")
    Q_PROPERTY(larkspan::WindowRoute* route READ route CONSTANT)
    Q_PROPERTY(larkspan::WindowQuery* query READ query CONSTANT)
    Q_PROPERTY(larkspan::WindowList* list READ list CONSTANT)
    Q_PROPERTY(larkspan::WindowLayout* layout READ layout CONSTANT)
    Q_PROPERTY(larkspan::WindowHeader* header READ header CONSTANT)
    Q_PROPERTY(larkspan::WindowPreview* preview READ preview CONSTANT)
    Q_PROPERTY(larkspan::WindowBasket* basket READ basket CONSTANT)
    Q_PROPERTY(larkspan::SearchBars* searchBars READ searchBars CONSTANT)
    Q_PROPERTY(larkspan::SimilarSearch* similarSearch READ similarSearch CONSTANT)
    Q_PROPERTY(larkspan::PasteSuggestions* pasteSuggestions READ pasteSuggestions CONSTANT)
    Q_PROPERTY(larkspan::ProposalBar* proposalBar READ proposalBar CONSTANT)
    Q_PROPERTY(larkspan::ActionRunner* actions READ actions CONSTANT)
    Q_PROPERTY(larkspan::ShortcutsHelpModel* help READ help CONSTANT)
    Q_PROPERTY(bool searchFocused READ searchFocused WRITE setSearchFocused NOTIFY searchFocusedChanged)

public:
    explicit ContentView(WindowServices services, QObject* parent = nullptr);
    ~ContentView() override;

    const WindowServices& services() const { return m_services; }
    Clock& clock() const { return *m_clock; }
    RowClock& rowClock() const { return *m_rowClock; }
    Announcer& announcer() const { return *m_announcer; }
    WindowRoute* route() const { return m_route.get(); }
    WindowQuery* query() const { return m_query.get(); }
    WindowList* list() const { return m_list.get(); }
    WindowLayout* layout() const { return m_layout.get(); }
    WindowHeader* header() const { return m_header.get(); }
    WindowPreview* preview() const { return m_preview.get(); }
    WindowBasket* basket() const { return m_basket.get(); }
    SearchBars* searchBars() const { return m_searchBars.get(); }
    SimilarSearch* similarSearch() const { return m_similar.get(); }
    PasteSuggestions* pasteSuggestions() const { return m_suggestions.get(); }
    ProposalBar* proposalBar() const { return m_proposalBar.get(); }
    ActionRunner* actions() const { return m_actions.get(); }
    QuickActions& quickActions() const { return *m_quickActions; }
    ShortcutsHelpModel* help() const { return m_help.get(); }
    WarmUp& warmUp() const { return *m_warmUp; }

    // Whether the search field holds the keyboard focus by the user's choice (it is asked to take
    // it when the main content comes on screen).
    bool searchFocused() const { return m_searchFocused; }
    void setSearchFocused(bool focused);

    // --- Lifecycle -------------------------------------------------------------------------------
    // The popover is being shown: the clocks read the time afresh, the window's handlers run.
    Q_INVOKABLE void windowShown();
    // The popover's window is about to be built ahead: the list takes its rows now, before its
    // view is made.
    Q_INVOKABLE void windowBuilding();
    // The popover's window was built ahead, hidden: the list takes its rows and selects the first
    // now, so that the first opening finds them and the preview laid out.
    Q_INVOKABLE void windowBuilt();
    // The popover's window built ahead was drawn hidden and waits off screen for its first
    // opening: from now on what changes outside the window is shown once it comes on screen.
    Q_INVOKABLE void windowSetAside();
    // The popover is about to go on screen: what changed while it was off screen is shown now,
    // before its height and place are worked out.
    Q_INVOKABLE void windowShowing();
    // The popover closed: the rows' clock stops, and what changes outside the window is shown
    // once it comes on screen again.
    Q_INVOKABLE void windowHidden();
    // The window manager gave the popover the keyboard, which may come well after the window
    // asked for it. While the main content shows and no other control took the focus since the
    // popover opened (searchFocused), the window is asked to put it in the search field again; while
    // a prompt is open, in the prompt's field.
    Q_INVOKABLE void windowActivated();
    bool isShown() const { return m_shown; }

    // --- Keys ------------------------------------------------------------------------------------
    // The window's keys, as the search field passes them on; the answer says whether the field
    // should still type the key, or the popover close.
    WindowTypes::KeyOutcome handleKey(const KeyPress& press);
    // The same from QML: the key event's key, modifiers, native scan code (the X key code) and text.
    Q_INVOKABLE larkspan::WindowTypes::KeyOutcome handleKeyEvent(int key, int modifiers, quint32 nativeScanCode,
                                                                 const QString& text);

    // --- Notifications (main content only) -------------------------------------------------------
    // From the tray menu: the settings on their first page; the shortcut help.
    void openSettingsNotification();
    void openHelpNotification();
    // From the demonstration scripts: a command ("tab:history", "tab:snippets", "back", else a
    // query), and the similar listing of an entry.
    void demoDrive(const QVariant& command);
    void demoFindSimilar(const QVariant& id);

Q_SIGNALS:
    void searchFocusedChanged();
    // The search field should take the keyboard focus now.
    void searchFocusWanted();
    // The window itself should take the keyboard focus now, where the list's keys work on its
    // selection.
    void listFocusWanted();
    // The open prompt's field should take the keyboard focus now (it opened, or the window was
    // activated again while it is open, as when the menu it was chosen in closes).
    void promptFocusWanted();
    // The preview's text editor should take the keyboard focus now (editing started).
    void editorFocusWanted();
    // A prompt closed that was opened while another control than the search field had the keys:
    // that control should take them again (the window knows which; the list when it is gone).
    void focusBeforePromptWanted();
    // The host closes the popover (Escape on the main content).
    void closeRequested();
    // The host opens an address with the desktop (a link of an entry, the release notes page).
    void openUrlRequested(const QUrl& url);
    // The Snippets tab opens this draft in its editor.
    void snippetDraftWanted(const larkspan::Snippet& draft);

private:
    // Launcher: links and calendar files of the smart actions go to the host.
    bool open(const QUrl& url) override;

    void react();
    void mainContentAppeared();
    void paneChanged();
    void editingChanged();
    void promptOpened();
    void promptMaybeClosed();
    void warm();
    bool onMain() const;

    WindowServices m_services;
    Clock* m_clock;
    std::unique_ptr<RowClock> m_ownRowClock;
    RowClock* m_rowClock;
    std::unique_ptr<Announcer> m_announcer;
    std::unique_ptr<WarmUp> m_warmUp;
    std::unique_ptr<OffScreenHold> m_offScreen;
    std::unique_ptr<WindowRoute> m_route;
    std::unique_ptr<WindowQuery> m_query;
    std::unique_ptr<WindowBasket> m_basket;
    std::unique_ptr<WindowList> m_list;
    std::unique_ptr<WindowPreview> m_preview;
    std::unique_ptr<WindowHeader> m_header;
    std::unique_ptr<ActionRunner> m_actions;
    std::unique_ptr<SearchBars> m_searchBars;
    std::unique_ptr<SimilarSearch> m_similar;
    std::unique_ptr<QuickActions> m_quickActions;
    std::unique_ptr<PasteSuggestions> m_suggestions;
    std::unique_ptr<ProposalBar> m_proposalBar;
    std::unique_ptr<ShortcutsHelpModel> m_help;
    std::unique_ptr<WindowLayout> m_layout;
    std::unique_ptr<WindowKeys> m_keys;
    bool m_searchFocused = false;
    bool m_shown = false;
    bool m_leavingLiteral = false; // the query's reaction turns literal search off itself
    // A pane over the list (the preview, the comparison) is open, and whether the search field had
    // the keyboard when it opened.
    bool m_paneOpen = false;
    bool m_searchFocusedBeforePane = false;
    bool m_editing = false; // the preview's editor is open
    // A prompt (a note, a collection's name) is open, and whether the search field had the
    // keyboard when the first of them opened: closing it gives the keys back there, else to the list.
    bool m_promptOpen = false;
    bool m_searchFocusedBeforePrompt = false;
};

} // namespace larkspan
