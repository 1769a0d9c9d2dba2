#pragma once

// The viewer window on two screens for a logged-in user whose image store
// holds fixture mammograms and one image of known pixel values; dialogs are
// answered by a script. Helpers drive real mouse events.

#include "DicomFixtureBuilder.h"

#include <MessageService.h>

#include <QDialog>
#include <QPoint>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

class ViewportForm;
class cUser;
namespace viewer {
class DicomViewer;
class ViewerImage;
}

// Modal dialogs run a script instead of waiting for a reader.
class ScriptedMessages : public MessageService
{
public:
    MessageResult showMessage(const QString &text, MessageIcon, MessageButtons, const QString &) override
    {
        texts.push_back(text);
        return MessageResult::Ok;
    }
    int execDialog(QDialog &dialog) override
    {
        ++dialogs;
        dialog.show();
        const int result = script ? script(dialog) : int(QDialog::Rejected);
        dialog.hide();
        return result;
    }
    std::function<int(QDialog &)> script;
    int dialogs = 0;
    std::vector<QString> texts;
};

class ToolsDesk : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    cUser &user();
    ViewportForm &form() { return *m_form; }
    viewer::DicomViewer &screen(int k);
    std::shared_ptr<viewer::ViewerImage> image(int k, int position = 1);

    // Shows a fixture image on a screen (alone when `clear`); waits for its pixels.
    std::shared_ptr<viewer::ViewerImage> show(int k, const fixtures::DicomFixtureBuilder &builder, bool clear = true);
    // Shows the image of known pixels at zoom 1 and scroll 0: image point
    // (c, r) lies at viewer point cell + (c, r).
    std::shared_ptr<viewer::ViewerImage> showKnown(int k);
    // The viewer point of an image point of the image at `position`.
    QPoint at(int k, QPointF imagePoint, int position = 1);
    QPointF imageAt(int k, QPoint viewerPoint, int position = 1);

    // Real mouse events on a screen.
    void press(int k, QPoint point, Qt::MouseButton button = Qt::LeftButton);
    void moveTo(int k, QPoint point);
    void release(int k, QPoint point, Qt::MouseButton button = Qt::LeftButton);
    void drag(int k, QPoint from, QPoint to, Qt::MouseButton button = Qt::LeftButton, int steps = 4);
    void click(int k, QPoint point) { press(k, point); release(k, point); }
    void wheel(int k, QPoint point, int delta, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // Presses a navigation toolbar button (0 left, 1 right).
    void toolbarButton(int side, int id);

    std::vector<fixtures::DicomFixtureBuilder> mammograms;   // LCC 800 x 1000, RCC 800 x 1000, LMLO 400 x 500
    fixtures::DicomFixtureBuilder known;                     // 200 x 150, value 10 x column + row
    ScriptedMessages *messages = nullptr;

private:
    QTemporaryDir m_folder;
    ViewportForm *m_form = nullptr;
    Qt::MouseButtons m_held;
};
