/*
 * Makes C++ classes of the model, pasting, snippet and window libraries known to QML without
 * changing their headers. Each struct holds no data: it only carries the registration macros,
 * which name the class and the name QML uses for it. Where QML_UNCREATABLE is given, QML can still
 * use the type for properties and enums, but trying to create one fails with the text as its
 * error; such objects have to come from C++. The class headers are included rather than forward
 * declared because registration needs the complete types.
 */
#pragma once

// Types of the lower libraries as QML sees them. The libraries themselves stay free of QML; each
// type is named here once, for the Larkspan module.

#include "models/FilteredHistoryModel.h"
#include "models/HistoryModel.h"
#include "pasting/PasteHUD.h"
#include "snippets/SnippetEditor.h"
#include "snippets/SnippetsTab.h"
#include "window/ActionRunner.h"
#include "window/CompareView.h"
#include "window/ContentView.h"
#include "window/PasteSuggestions.h"
#include "window/PreviewPane.h"
#include "window/ProposalBar.h"
#include "window/SearchBars.h"
#include "window/SimilarSearch.h"
#include "window/SelfCheckView.h"
#include "window/SettingsScreen.h"
#include "window/ShortcutsHelpModel.h"
#include "window/WelcomeFlow.h"
#include "window/WindowBasket.h"
#include "window/WindowHeader.h"
#include "window/WindowLayout.h"
#include "window/WindowList.h"
#include "window/WindowPreview.h"
#include "window/WindowQuery.h"
#include "window/WindowRoute.h"
#include "window/WindowTypes.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace larkspan::qml {

// Q_GADGET makes moc read the struct, and without it the QML macros below would register nothing.
// The order of the structs does not matter.
struct PasteHUDForeign {
    Q_GADGET
    QML_FOREIGN(larkspan::PasteHUD)
    QML_NAMED_ELEMENT(PasteHUD)
    QML_UNCREATABLE("The floating notice's state belongs to the paste road.")
};

// A property declared with this type in QML accepts only such a model or null, so a wrong object
// is reported at the assignment.
struct HistoryModelForeign {
    Q_GADGET
    QML_FOREIGN(larkspan::HistoryModel)
    QML_NAMED_ELEMENT(HistoryModel)
    QML_UNCREATABLE("The history's list is made over the store and handed to the window.")
};

// Registered apart from HistoryModel, so QML can tell the two lists by type.
struct FilteredHistoryModelForeign {
    Q_GADGET
    QML_FOREIGN(larkspan::FilteredHistoryModel)
    QML_NAMED_ELEMENT(FilteredHistoryModel)
    QML_UNCREATABLE("The list's rows come with the window's list.")
};

// The QML name differs from the class name: QML files have to write SnippetsTabState, while C++
// goes on using SnippetsTab. Changing the name here breaks each QML file that uses it.
struct SnippetsTabForeign {
    Q_GADGET
    QML_FOREIGN(larkspan::SnippetsTab)
    QML_NAMED_ELEMENT(SnippetsTabState)
    QML_UNCREATABLE("The Snippets tab's state is made over the snippet store and handed to the window.")
};

// No header included above bears this class's name; it arrives through one of the snippet headers,
// so removing an include there can break this struct.
struct SnippetListModelForeign {
    Q_GADGET
    QML_FOREIGN(larkspan::SnippetListModel)
    QML_NAMED_ELEMENT(SnippetListModel)
    QML_UNCREATABLE("The snippet list belongs to the Snippets tab's state.")
};

// Known to QML as SnippetEditorState, again unlike the C++ name.
struct SnippetEditorForeign {
    Q_GADGET
    QML_FOREIGN(larkspan::SnippetEditor)
    QML_NAMED_ELEMENT(SnippetEditorState)
    QML_UNCREATABLE("The editor is opened through the Snippets tab's state.")
};
// Registered under its own name, as are the parts below unless their QML_NAMED_ELEMENT says
// otherwise.
struct ContentViewForeign {
    Q_GADGET
    QML_FOREIGN(larkspan::ContentView)
    QML_NAMED_ELEMENT(ContentView)
    QML_UNCREATABLE("The popover's state is made by the application and handed to the window.")
};

// The parts of the popover's state, each handed to the QML that shows it.
struct WindowRouteForeign {
    Q_GADGET
    QML_FOREIGN(larkspan::WindowRoute)
    QML_NAMED_ELEMENT(WindowRoute)
    QML_UNCREATABLE("The parts come with the popover's state.")
};
struct WindowQueryForeign {
    Q_GADGET
    QML_FOREIGN(larkspan::WindowQuery)
    QML_NAMED_ELEMENT(WindowQuery)
    QML_UNCREATABLE("The parts come with the popover's state.")
};
// A new part of the popover's state needs a struct like these before QML can name its type; the
// object itself still has to be handed over from C++.
struct WindowListForeign {
    Q_GADGET
    QML_FOREIGN(larkspan::WindowList)
    QML_NAMED_ELEMENT(WindowList)
    QML_UNCREATABLE("The parts come with the popover's state.")
};
struct WindowLayoutForeign {
    Q_GADGET
    QML_FOREIGN(larkspan::WindowLayout)
    QML_NAMED_ELEMENT(WindowLayout)
    QML_UNCREATABLE("The parts come with the popover's state.")
};
struct WindowHeaderForeign {
    Q_GADGET
    QML_FOREIGN(larkspan::WindowHeader)
    QML_NAMED_ELEMENT(WindowHeader)
    QML_UNCREATABLE("The parts come with the popover's state.")
};
struct WindowPreviewForeign {
    Q_GADGET
    QML_FOREIGN(larkspan::WindowPreview)
    QML_NAMED_ELEMENT(WindowPreview)
    QML_UNCREATABLE("The parts come with the popover's state.")
};
struct WindowBasketForeign {
    Q_GADGET
    QML_FOREIGN(larkspan::WindowBasket)
    QML_NAMED_ELEMENT(WindowBasket)
    QML_UNCREATABLE("The parts come with the popover's state.")
};
struct ActionRunnerForeign {
    Q_GADGET
    QML_FOREIGN(larkspan::ActionRunner)
    QML_NAMED_ELEMENT(ActionRunner)
    QML_UNCREATABLE("The parts come with the popover's state.")
};
// QML sees this as PreviewPaneState; WindowPreview above is a separate type, so the two names must
// not be mixed up.
struct PreviewPaneForeign {
    Q_GADGET
    QML_FOREIGN(larkspan::PreviewPane)
    QML_NAMED_ELEMENT(PreviewPaneState)
    QML_UNCREATABLE("The parts come with the popover's state.")
};
// Takes the State ending in QML too: the type is CompareViewState there.
struct CompareViewForeign {
    Q_GADGET
    QML_FOREIGN(larkspan::CompareView)
    QML_NAMED_ELEMENT(CompareViewState)
    QML_UNCREATABLE("The parts come with the popover's state.")
};
struct ShortcutsHelpModelForeign {
    Q_GADGET
    QML_FOREIGN(larkspan::ShortcutsHelpModel)
    QML_NAMED_ELEMENT(ShortcutsHelpModel)
    QML_UNCREATABLE("The parts come with the popover's state.")
};
// Comes in through another class's header, as SnippetListModel does.
struct MenuModelForeign {
    Q_GADGET
    QML_FOREIGN(larkspan::MenuModel)
    QML_NAMED_ELEMENT(MenuModel)
    QML_UNCREATABLE("The parts come with the popover's state.")
};

// Must be supplied by C++, unlike the settings screen registered next.
struct SettingsServicesForeign {
    Q_GADGET
    QML_FOREIGN(larkspan::SettingsServices)
    QML_NAMED_ELEMENT(SettingsServices)
    QML_UNCREATABLE("The settings' services are made by the application and handed to the window.")
};

// Has no QML_UNCREATABLE, so this registration does not forbid QML to create one, as far as the
// class's constructor allows it. Adding the macro would break QML that does so.
struct SettingsScreenForeign {
    Q_GADGET
    QML_FOREIGN(larkspan::SettingsScreen)
    QML_NAMED_ELEMENT(SettingsScreen)
};

// The QML name drops the ending: SettingsLinesModel in C++ is SettingsLines in QML.
struct SettingsLinesModelForeign {
    Q_GADGET
    QML_FOREIGN(larkspan::SettingsLinesModel)
    QML_NAMED_ELEMENT(SettingsLines)
    QML_UNCREATABLE("A section's lines come with the settings screen.")
};

// The type name is needed in QML only to declare properties or reach enums; the recorder object
// itself is received, not made.
struct ShortcutRecorderForeign {
    Q_GADGET
    QML_FOREIGN(larkspan::ShortcutRecorder)
    QML_NAMED_ELEMENT(ShortcutRecorder)
    QML_UNCREATABLE("A shortcut row's recorder comes with the settings screen.")
};

// RuleEditor in C++, RuleEditorState in QML.
struct RuleEditorForeign {
    Q_GADGET
    QML_FOREIGN(larkspan::RuleEditor)
    QML_NAMED_ELEMENT(RuleEditorState)
    QML_UNCREATABLE("The copy-rule editor is opened through the settings screen.")
};

// Follows the same naming as the rule editor: ActionEditorState in QML.
struct ActionEditorForeign {
    Q_GADGET
    QML_FOREIGN(larkspan::ActionEditor)
    QML_NAMED_ELEMENT(ActionEditorState)
    QML_UNCREATABLE("The AI action editor is opened through the settings screen.")
};

struct AppPickerModelForeign {
    Q_GADGET
    QML_FOREIGN(larkspan::AppPickerModel)
    QML_NAMED_ELEMENT(AppPickerModel)
    QML_UNCREATABLE("The application picker's list comes with the settings screen.")
};

// Keeps the class name, although it is reached through the settings screen like the editors above.
struct SelfCheckViewForeign {
    Q_GADGET
    QML_FOREIGN(larkspan::SelfCheckView)
    QML_NAMED_ELEMENT(SelfCheckView)
    QML_UNCREATABLE("The self-check comes with the settings screen.")
};

// Like SettingsScreen, registered without a ban on creating it from QML.
struct WelcomeFlowForeign {
    Q_GADGET
    QML_FOREIGN(larkspan::WelcomeFlow)
    QML_NAMED_ELEMENT(WelcomeFlow)
};

// The search, suggestion and proposal bars, which come with the popover's state.
struct SearchBarsForeign {
    Q_GADGET
    QML_FOREIGN(larkspan::SearchBars)
    QML_NAMED_ELEMENT(SearchBars)
    QML_UNCREATABLE("The bars come with the popover's state.")
};
struct SimilarSearchForeign {
    Q_GADGET
    QML_FOREIGN(larkspan::SimilarSearch)
    QML_NAMED_ELEMENT(SimilarSearch)
    QML_UNCREATABLE("The bars come with the popover's state.")
};
struct PasteSuggestionsForeign {
    Q_GADGET
    QML_FOREIGN(larkspan::PasteSuggestions)
    QML_NAMED_ELEMENT(PasteSuggestions)
    QML_UNCREATABLE("The bars come with the popover's state.")
};
// The only one of the four bars whose QML name differs from its class: ProposalBarState.
struct ProposalBarForeign {
    Q_GADGET
    QML_FOREIGN(larkspan::ProposalBar)
    QML_NAMED_ELEMENT(ProposalBarState)
    QML_UNCREATABLE("The bars come with the popover's state.")
};

namespace WindowTypesForeign {
// A namespace can be neither a gadget nor the target of QML_FOREIGN, hence the namespace forms of
// both macros. QML reaches the enums that larkspan::WindowTypes exposes to the meta-object system
// as members of WindowTypes; there is nothing to create.
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(larkspan::WindowTypes)
QML_NAMED_ELEMENT(WindowTypes)
} // namespace WindowTypesForeign

} // namespace larkspan::qml
