#include <QtMessageService.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Answers the next modal window once it is up.
void answerModal(std::function<void(QWidget *)> answer)
{
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, answer] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            poll->stop();
            poll->deleteLater();
            answer(modal);
        }
    });
    poll->start(10);
}

TEST(QtMessageService, ShowsTheTextTitleIconAndButtonsAndReturnsTheAnswer)
{
    QtMessageService service;
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttonCount = 0;
    answerModal([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        ASSERT_TRUE(box);
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        buttonCount = static_cast<int>(box->buttons().size());
        box->button(QMessageBox::No)->click();
    });
    const MessageResult result = service.showMessage(QStringLiteral("Delete the study?"), MessageIcon::Question,
                                                     MessageButtons::YesNo, QStringLiteral("Pellinor"));
    EXPECT_EQ(result, MessageResult::No);
    EXPECT_EQ(title, QStringLiteral("Pellinor"));
    EXPECT_EQ(text, QStringLiteral("Delete the study?"));
    EXPECT_EQ(icon, QMessageBox::Question);
    EXPECT_EQ(buttonCount, 2);
}

TEST(QtMessageService, RunsADialogModallyAndReturnsItsResult)
{
    QtMessageService service;
    QDialog dialog;
    answerModal([](QWidget *modal) { static_cast<QDialog *>(modal)->accept(); });
    EXPECT_EQ(service.execDialog(dialog), QDialog::Accepted);
}

} // namespace
