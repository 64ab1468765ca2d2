#pragma once

// The stored settings, declared once. AppSettings.h expands this list into its properties,
// getters, setters and change signals; AppSettings.cpp into the registration of defaults, the
// reading at creation and the writing of each assignment. Adding a setting is adding a row.
//
// X(Type, name, Name, key, reading, absent, unreadable, check)
//   Type        the value type, in parentheses (it may hold commas)
//   name, Name  the property, and its name as it follows "set" in the setter
//   key         the key in the settings domain (the file's text; never rename one)
//   reading     registered: the domain's own Boolean or integer reading, with `absent` registered
//                           as the domain's default (it applies while nothing is stored, and is
//                           never written);
//               domain:     the domain's own Boolean or integer reading, nothing registered
//                           (`absent` is then false or 0, as that reading gives);
//               typed:      only a stored value of the right kind counts: anything else reads as
//                           `unreadable`
//   absent      the value while the key has nothing stored
//   unreadable  the value when what is stored cannot be read as the type
//   check       what a read value must satisfy, else it reads as `unreadable`: anything, positive
//               (also applied to assignments) or knownSymbol, defined in AppSettings.cpp
//
// Not in the table (they are not stored): launchAtLogin and loginError.

#define LARKSPAN_UNPAREN(...) __VA_ARGS__

#define LARKSPAN_SETTINGS(X)                                                                                           \
    /* After choosing an entry, paste it into the application that was in front. */                                    \
    X((bool), pasteDirectly, PasteDirectly, "pasteDirectly", registered, true, false, anything)                        \
    /* Most entries kept; zero or negative would empty the unpinned history, so they mean 100. */                      \
    X((int), historyLimit, HistoryLimit, "historyLimit", registered, 100, 100, positive)                               \
    /* Decides only the default of the open shortcut. */                                                               \
    X((HotKeyPreset), hotKey, HotKey, "hotKey", typed, HotKeyPreset::ctrlOptV, HotKeyPreset::ctrlOptV, anything)       \
    /* The recorded shortcuts by ShortcutAction raw value; a missing action uses its default. */                       \
    X((QMap<QString, Shortcut>), shortcuts, Shortcuts, "shortcuts", typed, {}, {}, anything)                           \
    /* One symbol name of MenuBarIcon::symbols(); any other string is kept as assigned but reads as the default. */    \
    X((QString), menuBarSymbol, MenuBarSymbol, "menuBarSymbol", typed, MenuBarIcon::defaultSymbol(),                   \
      MenuBarIcon::defaultSymbol(), knownSymbol)                                                                       \
    /* Entry count beside the status icon. */                                                                          \
    X((bool), showCountInMenuBar, ShowCountInMenuBar, "showCountInMenuBar", domain, false, false, anything)            \
    /* Hide the status icon. */                                                                                        \
    X((bool), hideMenuBarIcon, HideMenuBarIcon, "hideMenuBarIcon", domain, false, false, anything)                     \
    /* The copy rules, in their order. */                                                                              \
    X((QList<ClipRule>), rules, Rules, "copyRules", typed, {}, {}, anything)                                           \
    /* The local socket server for AI tools runs. */                                                                   \
    X((bool), apiEnabled, ApiEnabled, "apiEnabled", domain, false, false, anything)                                    \
    /* The approved tools. */                                                                                          \
    X((QList<APIGrant>), apiGrants, ApiGrants, "apiGrants", typed, {}, {}, anything)                                   \
    /* Where the open hot key shows the popover. */                                                                    \
    X((OpenLocation), openLocation, OpenLocation, "openLocation", typed, OpenLocation::cursor, OpenLocation::cursor,   \
      anything)                                                                                                        \
    /* Modifiers of the numbered quick-paste keys. */                                                                  \
    X((QuickPasteModifier), quickPasteModifier, QuickPasteModifier, "quickPasteModifier", typed,                       \
      QuickPasteModifier::controlOption, QuickPasteModifier::controlOption, anything)                                  \
    /* Titles of the built-in AI actions the user switched off (stored as a sorted list). */                           \
    X((QSet<QString>), disabledActions, DisabledActions, "disabledActions", typed, {}, {}, anything)                   \
    /* Search by meaning; the meaning index empties itself when it is turned off. */                                   \
    X((bool), meaningSearch, MeaningSearch, "meaningSearch", registered, true, false, anything)                        \
    /* Suggest entries for the front application; the paste statistics empty themselves when it is turned off. */      \
    X((bool), suggestForApp, SuggestForApp, "suggestForApp", registered, true, false, anything)                        \
    /* Speed of typing text out. */                                                                                    \
    X((TypeOutSpeed), typeSpeed, TypeSpeed, "typeSpeed", typed, TypeOutSpeed::normal, TypeOutSpeed::normal, anything)  \
    /* Related results in search. */                                                                                   \
    X((bool), smartSearch, SmartSearch, "smartSearch", registered, true, false, anything)                              \
    /* Remove tracking parameters from copied links. */                                                                \
    X((bool), stripTrackingOnCopy, StripTrackingOnCopy, "stripTrackingOnCopy", domain, false, false, anything)         \
    /* Unpinned entries older than this many days are removed; 0 keeps them. */                                        \
    X((int), retentionDays, RetentionDays, "retentionDays", domain, 0, 0, anything)                                    \
    /* Ask for the password before showing the history. */                                                             \
    X((bool), requireUnlock, RequireUnlock, "requireUnlock", domain, false, false, anything)                           \
    /* Idle minutes before the lock asks again. */                                                                     \
    X((int), lockAfterMinutes, LockAfterMinutes, "lockAfterMinutes", registered, 5, 0, anything)                       \
    /* Keep the rich text of copied text and put it back when copying an entry back. */                                \
    X((bool), keepFormatting, KeepFormatting, "keepFormatting", registered, true, false, anything)                     \
    /* The numbered quick-paste hot keys are registered. */                                                            \
    X((bool), quickPasteKeys, QuickPasteKeys, "quickPasteKeys", domain, false, false, anything)                        \
    /* The paste-several tip was shown. */                                                                             \
    X((bool), pasteSeveralTipDone, PasteSeveralTipDone, "pasteSeveralTipDone", domain, false, false, anything)         \
    /* Read text and labels in copied pictures. */                                                                     \
    X((bool), readPictureText, ReadPictureText, "readPictureText", typed, true, true, anything)                        \
    /* Snippets and pinned entries go to the desktop search. */                                                        \
    X((bool), spotlightEnabled, SpotlightEnabled, "spotlightEnabled", domain, false, false, anything)                  \
    /* Put masked details back automatically when an answer holding placeholders is copied. */                         \
    X((bool), restoreAutomatically, RestoreAutomatically, "restoreAutomatically", domain, false, false, anything)      \
    /* The hint card above the list. */                                                                                \
    X((bool), showCommandHints, ShowCommandHints, "showCommandHints", registered, true, false, anything)               \
    /* The paste rule of each destination application, by bundle identifier. */                                        \
    X((QMap<QString, AppPasteRule>), appRules, AppRules, "appRules", typed, {}, {}, anything)                          \
    /* Bundle identifiers whose offer to turn Safe Paste on was declined. */                                           \
    X((QStringList), safePasteDeclined, SafePasteDeclined, "safePasteDeclined", typed, {}, {}, anything)               \
    /* Idle lifetime of placeholders, in hours (the placeholder map follows it). */                                    \
    X((int), safePasteHours, SafePasteHours, "safePasteHours", typed, 4, 4, anything)                                  \
    /* Masking also looks for person names. */                                                                         \
    X((bool), maskNames, MaskNames, "maskNames", domain, false, false, anything)                                       \
    /* Review risky text before pasting into terminals and AI applications. */                                         \
    X((bool), pasteGuard, PasteGuard, "pasteGuard", typed, true, true, anything)                                       \
    /* Remove hidden characters from copied text. */                                                                   \
    X((bool), stripInvisibleOnCopy, StripInvisibleOnCopy, "stripInvisibleOnCopy", domain, false, false, anything)      \
    /* The popover and floating notices stay out of screen sharing. */                                                 \
    X((bool), hideFromScreenShare, HideFromScreenShare, "hideFromScreenShare", typed, true, true, anything)            \
    /* Clear the clipboard after a secret entry was pasted or copied. */                                               \
    X((bool), clearSecretsAfterPaste, ClearSecretsAfterPaste, "clearSecretsAfterPaste", typed, true, true, anything)   \
    /* Trim white space from copied text. */                                                                           \
    X((bool), trimOnCopy, TrimOnCopy, "trimOnCopy", domain, false, false, anything)                                    \
    /* What the store does with a copy found to be secret. */                                                          \
    X((SensitiveMode), sensitiveMode, SensitiveMode, "sensitiveMode", typed, SensitiveMode::expire,                    \
      SensitiveMode::expire, anything)                                                                                 \
    /* Snippet keywords expand while typing. */                                                                        \
    X((bool), expandSnippets, ExpandSnippets, "expandSnippets", registered, true, false, anything)                     \
    /* The user's own AI actions, in order. */                                                                         \
    X((QList<CustomAction>), customActions, CustomActions, "customActions", typed, AppSettings::exampleActions(),      \
      AppSettings::exampleActions(), anything)                                                                         \
    /* The welcome flow was finished or skipped. */                                                                    \
    X((bool), hasSeenWelcome, HasSeenWelcome, "hasSeenWelcome", domain, false, false, anything)                        \
    /* Last version whose release notes were acknowledged; nothing removes the key. */                                 \
    X((std::optional<QString>), whatsNewSeen, WhatsNewSeen, "whatsNewSeen", typed, std::nullopt, std::nullopt,         \
      anything)                                                                                                        \
    /* Applications whose copies are never recorded: bundle identifier to name. */                                     \
    X((QMap<QString, QString>), ignoredApps, IgnoredApps, "ignoredApps", typed, AppSettings::defaultIgnoredApps(),     \
      AppSettings::defaultIgnoredApps(), anything)
