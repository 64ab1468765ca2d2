/*
 * Builds a dialog for a question, shows it and returns at once. The widgets' signals write the
 * user's input into a shared Answer while the window is open. Closing the window, by a button or
 * otherwise, deletes the dialog, and its destroyed signal passes that Answer to the caller's
 * callback.
 */
#include "platform/linux/DialogPrompter.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <memory>

namespace larkspan {

void DialogPrompter::ask(const Question& question, QObject* context, std::function<void(Answer)> done)
{
    auto* dialog = new QDialog;
    // Delivery depends on this: without deletion on close, destroyed would not fire and the
    // callback would not run.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Larkspan"));
    // Only a question that asks for activation stays above other windows; it is also raised and
    // focused at the end.
    dialog->setWindowFlag(Qt::WindowStaysOnTopHint, question.activate);
    dialog->setObjectName(QStringLiteral("larkspanQuestion"));

    auto* layout = new QVBoxLayout(dialog);
    auto* top = new QHBoxLayout;
    auto* icon = new QLabel;
    const QStyle::StandardPixmap pixmap =
        question.style == Style::warning ? QStyle::SP_MessageBoxWarning : QStyle::SP_MessageBoxQuestion;
    icon->setPixmap(dialog->style()->standardIcon(pixmap).pixmap(48, 48));
    icon->setAlignment(Qt::AlignTop);
    top->addWidget(icon);
    auto* texts = new QVBoxLayout;
    auto* message = new QLabel(question.message);
    message->setObjectName(QStringLiteral("message"));
    message->setWordWrap(true);
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    texts->addWidget(message);
    auto* informative = new QLabel(question.informative.trimmed());
    informative->setObjectName(QStringLiteral("informative"));
    informative->setWordWrap(true);
    texts->addWidget(informative);

    QComboBox* choices = nullptr;
    if (!question.choices.isEmpty()) {
        auto* label = new QLabel(question.choiceLabel);
        QFont small = label->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        label->setFont(small);
        texts->addWidget(label);
        choices = new QComboBox;
        choices->setObjectName(QStringLiteral("choices"));
        choices->addItems(question.choices);
        // With three choices, 7 selects index 2 and -1 selects 0. The check for an empty list
        // above matters, since std::clamp needs an upper bound no lower than 0.
        choices->setCurrentIndex(std::clamp(question.selectedChoice, 0, int(question.choices.size()) - 1));
        texts->addWidget(choices);
    }
    QCheckBox* check = nullptr;
    if (question.checkBox) {
        check = new QCheckBox(*question.checkBox);
        check->setObjectName(QStringLiteral("checkBox"));
        texts->addWidget(check);
    }
    top->addLayout(texts, 1);
    layout->addLayout(top);

    // The answer is given once, when the window goes away.
    auto answer = std::make_shared<Answer>();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (int i = 0; i < question.buttons.size(); ++i) {
        auto* button = new QPushButton(question.buttons[i]);
        button->setObjectName(QStringLiteral("button%1").arg(i));
        button->setDefault(i == question.defaultButton);
        // Qt makes push buttons in a dialog auto-default, so the focused one would take Enter;
        // turning that off for the others leaves Enter to the default button.
        button->setAutoDefault(i == question.defaultButton);
        QObject::connect(button, &QPushButton::clicked, dialog, [dialog, answer, i] {
            // Only a click sets the button; a window closed in another way leaves the field at the
            // value Answer starts with.
            answer->button = i;
            dialog->close();
        });
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
    dialog->setMinimumWidth(420);

    // The lambda shares ownership of the answer, so it is still there while the dialog is being
    // destroyed. With context as the receiver, the callback is dropped if context goes first.
    QObject::connect(dialog, &QObject::destroyed, context, [answer, done = std::move(done)] { done(*answer); });
    if (choices)
        QObject::connect(choices, &QComboBox::currentIndexChanged, dialog, [answer](int index) { answer->choice = index; });
    if (check)
        QObject::connect(check, &QCheckBox::toggled, dialog, [answer](bool on) { answer->checked = on; });
    // The preselected index was set before the signal was connected, so it is copied here;
    // otherwise a user who leaves the box alone would not get it reported.
    answer->choice = choices ? choices->currentIndex() : 0;

    dialog->show();
    if (question.activate) {
        dialog->raise();
        dialog->activateWindow();
    }
}

} // namespace larkspan
