#pragma once

#include "settings/ClipRule.h"
#include "settings/CustomAction.h"
#include "window/AppPicker.h"

#include <QCollator>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <algorithm>

namespace larkspan {

// The copy-rule editor of the Pasting page: a working copy of one rule, the choices of its menus,
// and whether it may be saved. The rule is stored only by Save (through the screen). Main thread.
class RuleEditor : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(QStringList fromChoices READ fromChoices NOTIFY changed)
    Q_PROPERTY(int fromIndex READ fromIndex WRITE chooseFrom NOTIFY changed)
    Q_PROPERTY(QStringList kindChoices READ kindChoices CONSTANT)
    Q_PROPERTY(int kindIndex READ kindIndex WRITE chooseKind NOTIFY changed)
    Q_PROPERTY(QString pattern READ pattern WRITE setPattern NOTIFY changed)
    Q_PROPERTY(bool isRegex READ isRegex WRITE setRegex NOTIFY changed)
    Q_PROPERTY(QString patternLabel READ patternLabel NOTIFY changed)
    Q_PROPERTY(QStringList actionChoices READ actionChoices CONSTANT)
    Q_PROPERTY(int actionIndex READ actionIndex WRITE chooseAction NOTIFY changed)
    Q_PROPERTY(bool needsValue READ needsValue NOTIFY changed)
    Q_PROPERTY(QString valueLabel READ valueLabel NOTIFY changed)
    Q_PROPERTY(QString value READ value WRITE setValue NOTIFY changed)
    Q_PROPERTY(bool complete READ complete NOTIFY changed)
    // Why Save is off, in the user's words; empty while the rule is complete.
    Q_PROPERTY(QString problem READ problem NOTIFY changed)
    Q_PROPERTY(int maxNameLength READ maxNameLength CONSTANT)
    Q_PROPERTY(int maxPatternLength READ maxPatternLength CONSTANT)
    Q_PROPERTY(int maxValueLength READ maxValueLength CONSTANT)

public:
    static constexpr int maxNameLength() { return 200; }
    static constexpr int maxPatternLength() { return 1000; }
    static constexpr int maxValueLength() { return 500; }

    // `apps`: the applications of the "From" menu (RuleEditor::knownApps).
    RuleEditor(ClipRule rule, QList<AppChoice> apps, QObject* parent = nullptr);

    const ClipRule& rule() const { return m_rule; }

    QString name() const { return m_rule.name; }
    void setName(const QString& name);
    QStringList fromChoices() const;
    int fromIndex() const;
    void chooseFrom(int index);
    static QStringList kindChoices();
    int kindIndex() const;
    void chooseKind(int index);
    QString pattern() const { return m_rule.pattern; }
    void setPattern(const QString& pattern);
    bool isRegex() const { return m_rule.isRegex; }
    void setRegex(bool on);
    QString patternLabel() const;
    static QStringList actionChoices();
    int actionIndex() const;
    void chooseAction(int index);
    bool needsValue() const;
    QString valueLabel() const;
    QString value() const { return m_rule.value; }
    void setValue(const QString& value);
    // Save is allowed: a value where the action needs one, whole hours of at least 1, a regular
    // expression that compiles, and no field over its length.
    bool complete() const;
    QString problem() const;
    static QString hint();

    Q_INVOKABLE void save();
    Q_INVOKABLE void cancel();

    // The applications seen in the history, for the "From" menu: the first name met per identity
    // (entries with both), sorted by name as the user's language does, ignoring case.
    template <typename Items> static QList<AppChoice> knownApps(const Items& items);

Q_SIGNALS:
    void changed();
    void saved();
    void cancelled();

private:
    // The "From" menu's values: "" (any app), the known apps, then the rule's own app if unknown.
    QStringList fromValues() const;

    ClipRule m_rule;
    QList<AppChoice> m_apps;
};

template <typename Items> QList<AppChoice> RuleEditor::knownApps(const Items& items)
{
    QList<AppChoice> apps;
    QSet<QString> seen;
    for (const auto& item : items) {
        if (!item.sourceBundleID() || !item.sourceApp() || seen.contains(*item.sourceBundleID()))
            continue;
        seen.insert(*item.sourceBundleID());
        apps.append(AppChoice{*item.sourceBundleID(), *item.sourceApp(), {}});
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(apps.begin(), apps.end(), [&collator](const AppChoice& a, const AppChoice& b) {
        return collator.compare(a.name, b.name) < 0;
    });
    return apps;
}

// The editor of one of the user's own AI actions: a working copy whose name and prompt must not
// be blank; the identifier never changes. Main thread.
class ActionEditor : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(QString prompt READ prompt WRITE setPrompt NOTIFY changed)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
    Q_PROPERTY(int maxNameLength READ maxNameLength CONSTANT)
    Q_PROPERTY(int maxPromptLength READ maxPromptLength CONSTANT)

public:
    static constexpr int maxNameLength() { return 200; }
    static constexpr int maxPromptLength() { return 10000; }

    explicit ActionEditor(CustomAction action, QObject* parent = nullptr);

    const CustomAction& action() const { return m_action; }
    QString name() const { return m_action.name; }
    void setName(const QString& name);
    QString prompt() const { return m_action.prompt; }
    void setPrompt(const QString& prompt);
    // Neither field is blank (empty once spaces and tabs are taken off both ends; line breaks
    // count as filled) and neither is over its length.
    bool canSave() const;

    Q_INVOKABLE void save();
    Q_INVOKABLE void cancel();

Q_SIGNALS:
    void changed();
    void saved();
    void cancelled();

private:
    CustomAction m_action;
};

} // namespace larkspan
