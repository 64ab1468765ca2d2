#include "platform/linux/MessageBoxPrompter.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <memory>

namespace larkspan {

void MessageBoxPrompter::ask(const Alert& alert, Answer answer)
{
    auto* box = new QMessageBox(alert.style == Alert::Style::warning ? QMessageBox::Warning
                                                                     : QMessageBox::Information,
                                QStringLiteral("Larkspan"), alert.message);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Alerts quote clipboard text and names given by other programs: never read them as markup.
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(alert.informativeText);
    if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    QList<QAbstractButton*> buttons;
    for (int i = 0; i < alert.buttons.size(); ++i) {
        QPushButton* button = box->addButton(alert.buttons.at(i), QMessageBox::ActionRole);
        buttons.append(button);
        if (i == 0)
            box->setDefaultButton(button);
    }
    auto once = std::make_shared<Answer>(std::move(answer));
    QObject::connect(box, &QMessageBox::finished, box, [box, buttons, once](int) {
        if (!*once)
            return;
        const Answer reply = std::move(*once);
        *once = nullptr;
        reply(int(buttons.indexOf(box->clickedButton())));
    });
    box->open();
    box->raise();
    box->activateWindow();
}

} // namespace larkspan
