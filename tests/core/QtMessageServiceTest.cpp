#include <QtMessageService.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QScreen>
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

// The desk has two monitors; the right one is wider and takes the
// workstation. A box shown before any window is open (a second workstation
// refused) opens on it wherever the mouse is.
TEST(QtMessageService, ABoxWithoutAWindowOpensOnTheWorkstationsMonitor)
{
    const QRect workstation = QGuiApplication::screens().at(1)->availableGeometry();
    ASSERT_GT(workstation.width(), QGuiApplication::screens().at(0)->availableGeometry().width());
    QCursor::setPos(QPoint(100, 100));   // on the other monitor
    QtMessageService service;
    QRect placed;
    answerModal([&](QWidget *modal) {
        placed = modal->geometry();
        static_cast<QMessageBox *>(modal)->button(QMessageBox::Ok)->click();
    });
    ASSERT_EQ(QApplication::activeWindow(), nullptr);
    service.showMessage(QStringLiteral("The workstation is already running from this program folder."),
                        MessageIcon::Exclamation, MessageButtons::Ok, QStringLiteral("Pellinor"));
    EXPECT_TRUE(workstation.contains(placed)) << placed.x() << "," << placed.y();
    EXPECT_NEAR(placed.center().x(), workstation.center().x(), 4);
}

TEST(QtMessageService, RunsADialogModallyAndReturnsItsResult)
{
    QtMessageService service;
    QDialog dialog;
    answerModal([](QWidget *modal) { static_cast<QDialog *>(modal)->accept(); });
    EXPECT_EQ(service.execDialog(dialog), QDialog::Accepted);
}

} // namespace
