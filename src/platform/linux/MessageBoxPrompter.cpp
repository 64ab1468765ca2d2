/*
 * Shows alerts as top-level windows and reports the user's reply through a callback, without
 * blocking the caller. ask() builds a QMessageBox with makeBox() and shows it with present(),
 * while askWithChoice() lays out its own dialog with a list and an optional check box. Both
 * identify a button by its position in the alert's list. The windows have no parent and delete
 * themselves on closing, so state needed by the callbacks lives in shared pointers that the
 * connected lambdas hold.
 */
#include "platform/linux/MessageBoxPrompter.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace larkspan {

namespace {

// The message box of an alert, not shown yet; `buttons` receives its buttons in the alert's order.
QMessageBox* makeBox(const Prompter::Alert& alert, QList<QAbstractButton*>& buttons)
{
    auto* box = new QMessageBox(alert.style == Prompter::Alert::Style::warning ? QMessageBox::Warning
                                                                               : QMessageBox::Information,
                                QStringLiteral("Larkspan"), alert.message);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Alerts quote clipboard text and names given by other programs: never read them as markup.
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(alert.informativeText);
    // Qt creates this label only when informative text is set, so the search has to come after
    // that call. If the label is not found, its text format stays as it was.
    if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    for (int i = 0; i < alert.buttons.size(); ++i) {
        QPushButton* button = box->addButton(alert.buttons.at(i), QMessageBox::ActionRole);
        // The platform style may arrange buttons differently on screen, so this list, not the
        // layout, defines the index that is reported.
        buttons.append(button);
        if (i == 0)
            box->setDefaultButton(button);
    }
    return box;
}

void present(QMessageBox* box)
{
    // Unlike exec(), open() returns at once; the answer comes later through the finished signal.
    box->open();
    box->raise();
    box->activateWindow();
}

} // namespace

void MessageBoxPrompter::ask(const Alert& alert, Answer answer)
{
    QList<QAbstractButton*> buttons;
    QMessageBox* box = makeBox(alert, buttons);
    auto once = std::make_shared<Answer>(std::move(answer));
    QObject::connect(box, &QMessageBox::finished, box, [box, buttons, once](int) {
        // Covers an empty callback as well as a second signal: the callback is moved out and
        // cleared before it is called, so it runs at most once even if it leads back here.
        if (!*once)
            return;
        const Answer reply = std::move(*once);
        *once = nullptr;
        // indexOf() gives -1 when the clicked button is not one of the alert's own.
        reply(int(buttons.indexOf(box->clickedButton())));
    });
    present(box);
}

void MessageBoxPrompter::askWithChoice(const Alert& alert, const Choice& choice, ChoiceAnswer answer)
{
    // A message box has no room for a pick list, so this question is a small dialog of the same
    // shape: icon, bold question, explanation, the list, the check box and the buttons.
    auto* dialog = new QDialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Larkspan"));
    dialog->setWindowFlag(Qt::WindowStaysOnTopHint);
    dialog->setMinimumWidth(420);

    auto* layout = new QVBoxLayout(dialog);
    auto* top = new QHBoxLayout;
    auto* icon = new QLabel;
    const QStyle::StandardPixmap pixmap =
        alert.style == Alert::Style::warning ? QStyle::SP_MessageBoxWarning : QStyle::SP_MessageBoxInformation;
    icon->setPixmap(dialog->style()->standardIcon(pixmap).pixmap(48, 48));
    icon->setAlignment(Qt::AlignTop);
    top->addWidget(icon);
    auto* texts = new QVBoxLayout;
    auto* message = new QLabel(alert.message);
    message->setObjectName(QStringLiteral("message"));
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    texts->addWidget(message);
    auto* informative = new QLabel(alert.informativeText.trimmed());
    informative->setTextFormat(Qt::PlainText);
    informative->setWordWrap(true);
    texts->addWidget(informative);
    auto* label = new QLabel(choice.label);
    label->setTextFormat(Qt::PlainText);
    QFont small = label->font();
    // Relative to the current font, so it follows the user's settings: 10 points become 8.5.
    small.setPointSizeF(small.pointSizeF() * 0.85);
    label->setFont(small);
    texts->addWidget(label);
    auto* list = new QComboBox;
    list->addItems(choice.items);
    // With three items, a selection of 7 becomes 2 and -1 becomes 0. An empty list must skip this,
    // because std::clamp needs an upper bound that is not below the lower one.
    if (!choice.items.isEmpty())
        list->setCurrentIndex(std::clamp(choice.selected, 0, int(choice.items.size()) - 1));
    texts->addWidget(list);
    QCheckBox* check = nullptr;
    if (!choice.checkBox.isEmpty()) {
        check = new QCheckBox(choice.checkBox);
        texts->addWidget(check);
    }
    top->addLayout(texts, 1);
    layout->addLayout(top);

    // Given once, when the window goes away; a window closed without a button answers -1.
    auto chosen = std::make_shared<Chosen>();
    // Recorded now because the change signal is connected further down and reports only later
    // changes. It is -1 for an empty list.
    chosen->item = list->currentIndex();
    auto* row = new QHBoxLayout;
    row->addStretch();
    for (int i = 0; i < alert.buttons.size(); ++i) {
        auto* button = new QPushButton(alert.buttons.at(i));
        button->setDefault(i == 0);
        // Buttons in a dialog are auto-default unless told otherwise, and would take over the
        // Enter key on getting focus.
        button->setAutoDefault(i == 0);
        QObject::connect(button, &QPushButton::clicked, dialog, [dialog, chosen, i] {
            // Must be stored before close(), which leads to the deletion of the dialog and so to
            // the answer.
            chosen->button = i;
            dialog->close();
        });
        row->addWidget(button);
    }
    layout->addLayout(row);
    QObject::connect(list, &QComboBox::currentIndexChanged, dialog, [chosen](int index) { chosen->item = index; });
    if (check)
        QObject::connect(check, &QCheckBox::toggled, dialog, [chosen](bool on) { chosen->checked = on; });
    // By the time destroyed is emitted, the dialog's own parts can no longer be relied on, so the
    // answer is read from `chosen` and not from the widgets. Every way of closing passes through
    // here.
    QObject::connect(dialog, &QObject::destroyed, [chosen, answer = std::move(answer)] { answer(*chosen); });

    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

} // namespace larkspan
