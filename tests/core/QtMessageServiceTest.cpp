#include <QtMessageService.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QScreen>
#include <QDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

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

// Presses Enter where a reader's key goes, on the button of the next message
// box that has the focus (or on the box, should none get it within 2 s),
// once `look` has seen the box.
void pressEnterOnNextBox(std::function<void(QMessageBox *)> look)
{
    auto *poll = new QTimer;
    auto waited = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, [poll, look, waited] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || (!box->focusWidget() && ++*waited < 200))
            return;
        poll->stop();
        poll->deleteLater();
        look(box);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(box->focusWidget() ? box->focusWidget() : box, &enter);
    });
    poll->start(10);
}

// Enter presses the box's default button, which has the focus: its first
// unless the box names another (a question whose Yes would lose the
// reader's file).
TEST(QtMessageService, EnterGivesTheAnswerOfTheDefaultButton)
{
    struct Case
    {
        std::optional<MessageResult> defaultButton;
        QMessageBox::StandardButton expected;
        MessageResult answer;
    };
    const Case cases[] = {
        {std::nullopt, QMessageBox::Yes, MessageResult::Yes},
        {MessageResult::No, QMessageBox::No, MessageResult::No},
        {MessageResult::Yes, QMessageBox::Yes, MessageResult::Yes},
    };
    for (const Case &c : cases) {
        QtMessageService service;
        bool isDefault = false, hasFocus = false;
        pressEnterOnNextBox([&](QMessageBox *box) {
            isDefault = !c.defaultButton || box->defaultButton() == box->button(c.expected);
            hasFocus = box->focusWidget() == box->button(c.expected);
        });
        const QString text = QStringLiteral("Start afresh?");
        const MessageResult result =
            c.defaultButton ? service.showMessageWithDefault(text, MessageIcon::Question, MessageButtons::YesNo,
                                                             QStringLiteral("Pellinor"), *c.defaultButton)
                            : service.showMessage(text, MessageIcon::Question, MessageButtons::YesNo,
                                                  QStringLiteral("Pellinor"));
        EXPECT_TRUE(isDefault) << int(c.expected);
        EXPECT_TRUE(hasFocus) << int(c.expected);
        EXPECT_EQ(result, c.answer) << int(c.expected);
    }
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
