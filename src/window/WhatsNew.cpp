/*
 * Holds the release notes in a table keyed by shortened version numbers and picks the one that is
 * due. note() reduces both the version seen and the current one with key() before comparing them,
 * so going from 1.6.0 to 1.6.1 shows nothing. Its result depends on its arguments and the fixed
 * table: nothing here remembers that a note was shown, so the caller has to store the version seen
 * and pass it in next time.
 */
#include "window/WhatsNew.h"

#include "settings/Shortcut.h"

#include <QStringList>

namespace larkspan::WhatsNew {

QString newestKey()
{
    // Must already be in the form key() gives, because notes() files the newest note under this
    // text and note() looks it up with key(current). A third piece, as in "0.1.0", would never be
    // found.
    return QStringLiteral("0.1");
}

const QMap<QString, ReleaseNote>& notes()
{
    // Built on the first call and kept until the program ends, so references to the table stay
    // valid. The shortcut text inside the notes is fixed at that moment too.
    static const QMap<QString, ReleaseNote> table = [] {
        // The key is passed twice for a note, once to file it and once for its title; the two have
        // to agree.
        const auto make = [](const QString& key, const QStringList& points) {
            return ReleaseNote{QStringLiteral("What's new in Larkspan ") + key, points};
        };
        QMap<QString, ReleaseNote> t;
        // QMap::insert replaces the value under a key that exists, so newestKey() must differ from
        // the literal keys below. Were it "1.6", the next insert would overwrite this note. The
        // map sorts by key text, so "0.1" comes first when iterating: find the newest note by its
        // key, not by its position.
        t.insert(newestKey(),
                 make(newestKey(),
                      {QStringLiteral("Times in the list now update while the window is open, so “deletes in 2 "
                                      "minutes” counts down and “2 minutes ago” keeps up."),
                       QStringLiteral("Under the hood: the code is reorganised for easier fixes in future. Nothing "
                                      "you use has changed.")}));
        t.insert(QStringLiteral("1.6"),
                 make(QStringLiteral("1.6"),
                      {QStringLiteral("Second Look: after Screenshot to Text (")
                           + standardShortcut(ShortcutAction::screenshot).displayText()
                           + QStringLiteral("), the notice offers Explain, which says what an error or message means "
                                            "using the local AI model, "
                                            "and Translate, which asks your AI model. Explain is also in each "
                                            "entry's AI actions."),
                       QStringLiteral("AI apps you connect can now suggest a snippet, which opens in the snippet "
                                      "editor for you to save, or name a collection for a suggested entry. A long "
                                      "suggestion has Show all, so you can read every line before adding it."),
                       QStringLiteral("Safer by default: the tray menu's Recent list is hidden while Larkspan is "
                                      "locked, an entry you edit to include a password is hidden like any secret, "
                                      "and a pinned secret copied again is no longer deleted after two minutes.")}));
        t.insert(QStringLiteral("1.5"),
                 make(QStringLiteral("1.5"),
                      {QStringLiteral("Search finds pictures by what they say or show: “boarding pass”, “zebra”, "
                                      "“screenshots from yesterday”. Pictures are read on this computer; ones already "
                                      "in your history are read in the background over the next few minutes."),
                       QStringLiteral("Right-click a picture for Copy text in picture and Find similar pictures. "
                                      "Ticked entries have a ⋯ menu next to Combine to pin, add to a collection, "
                                      "save as a text file or delete."),
                       QStringLiteral("AI apps you connect can suggest an entry, saved only when you choose Add. "
                                      "Snippets and pins can show in the desktop search (Settings › Privacy, off by "
                                      "default).")}));
        t.insert(QStringLiteral("1.4"),
                 make(QStringLiteral("1.4"),
                      {QStringLiteral("A Shortcuts and tips page (the ? button, or Ctrl+/) shows your shortcuts and "
                                      "has switches for Quick paste and the paste stack."),
                       QStringLiteral("Type a word like “stack” or “screenshot” in search to see how to use it. You "
                                      "can turn these suggestions off."),
                       QStringLiteral("With the paste stack on, click entries in the window to add them. Ctrl+1 to "
                                      "Ctrl+9 work while the window is open; Ctrl+Alt+1 to Ctrl+Alt+9 paste by "
                                      "number in any app.")}));
        t.insert(QStringLiteral("1.3"),
                 make(QStringLiteral("1.3"),
                      {QStringLiteral("Screenshot to text has a button at the top of the window, so there is no "
                                      "shortcut to remember."),
                       QStringLiteral("Pause recording for 5 minutes, 15 minutes or an hour; Recent in the tray "
                                      "menu; table conversions in Paste as…"),
                       QStringLiteral("Fix keyboard language: text typed on the wrong Greek, Russian or Hebrew "
                                      "keyboard, converted back. Smoother searching and saving.")}));
        t.insert(QStringLiteral("1.2"),
                 make(QStringLiteral("1.2"),
                      {QStringLiteral("Search by meaning: find “the packing list” by typing “stuff for the trip”. It "
                                      "runs on this computer."),
                       QStringLiteral("Undo for deletes, and a “Suggested for this app” row (Alt+1 to Alt+3)."),
                       QStringLiteral("Find similar, Type it out for fields that block paste, and an offer to save "
                                      "repeated pastes as snippets.")}));
        return t;
    }();
    return table;
}

QString key(const QString& version)
{
    // "1.6.2" becomes "1.6"; a lone "2" stays "2" and an empty version stays empty, as mid()
    // accepts short lists. Suffixes are not stripped: "1.6-beta" remains as it is and does not
    // match "1.6".
    return version.split(u'.', Qt::SkipEmptyParts).mid(0, 2).join(u'.');
}

std::optional<ReleaseNote> note(const std::optional<QString>& seen, const QString& current, bool hasSeenWelcome)
{
    const QString k = key(current);
    if (seen) {
        // Tests for a difference, not for a newer version: with "1.6.0" seen and "1.5.2" running,
        // the keys differ and the 1.5 note is shown.
        if (key(*seen) == k)
            return std::nullopt;
    } else if (!hasSeenWelcome) {
        // With nothing seen but the welcome done, control goes on to the lookup, so that user does
        // get the note.
        return std::nullopt;
    }
    const auto it = notes().constFind(k);
    // There is no fallback to an older note: "1.7.0" gives "1.7", which the table lacks, so
    // nothing is shown.
    if (it == notes().constEnd())
        return std::nullopt;
    return *it;
}

} // namespace larkspan::WhatsNew
