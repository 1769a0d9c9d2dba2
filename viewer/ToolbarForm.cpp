/*
 * Builds one viewer side's vertical toolbar with an icon button for each id in CommandIds, taking
 * the icons from an ImageManager owned by the form. Ids below 200 are checkable tool buttons: a
 * click runs CommandBars_Execute, which makes the id the current user's mouse function, and then
 * ShowToolInForce sets the check marks on both toolbars of the ViewportForm from that function.
 * Ids from 200 up are one-shot commands that CommandBars_Execute passes to the ViewportForm for
 * this toolbar's side, which Side reads from the window title. The custom-format command opens a
 * shared dialog centred over this toolbar's half of the viewer.
 */
#include "ToolbarForm.h"

#include "CustomFormatForm.h"
#include "ToolbarIcons.h"
#include "ViewportForm.h"

#include <AppState.h>
#include <ErrorLog.h>
#include <MessageService.h>
#include <MouseTools.h>
#include <Twips.h>
#include <cUser.h>

#include <QAction>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

// The same five tools that isShapeTool in the support header accepts: choosing one of them
// prepares an on-screen label before the tool is put in force.
bool armsLabel(int id)
{
    return id == MouseTool::EllipseRegion || id == MouseTool::CircularShutter || id == MouseTool::RectangleRegion
           || id == MouseTool::RectangularShutter || id == MouseTool::Distance;
}

} // namespace

const QList<int> &ToolbarForm::CommandIds()
{
    // The order of this list is the order of the buttons from the top; every id below 200 becomes
    // a checkable tool button.
    static const QList<int> ids = {100, 101, 105, 109, 103, 106, 104, 107, 201, 200,
                                   202, 203, 205, 206, 207, 208, 210, 204, 209};
    return ids;
}

ToolbarForm::ToolbarForm(ViewportForm &viewer, const QString &caption, QWidget *parent)
    : QWidget(parent), m_viewer(viewer)
{
    setObjectName(QStringLiteral("ToolbarForm_") + caption);
    setWindowTitle(caption);
    setProperty("Side", caption);
    // Command and showSelected test m_bar for null, so they also work if this body never sets it.
    RunLogged(QStringLiteral("ToolbarForm Form_Load"), [&] {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *commandBars = new QWidget(this);
        commandBars->setObjectName(QStringLiteral("CommandBars"));
        auto *barLayout = new QVBoxLayout(commandBars);
        barLayout->setContentsMargins(2, 2, 2, 2);
        m_bar = new QToolBar(QStringLiteral("NAVIGATION"), commandBars);
        m_bar->setObjectName(QStringLiteral("NAVIGATION"));
        m_bar->setOrientation(Qt::Vertical);
        m_bar->setIconSize(QSize(48, 48));
        m_bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
        m_bar->setMovable(false);
        m_bar->setFloatable(false);
        // The left-button tool stands out on the black ground.
        m_bar->setStyleSheet(QStringLiteral("QToolButton { border: 2px solid transparent; border-radius: 4px; }"
                                            "QToolButton:hover { border-color: #707070; }"
                                            "QToolButton:checked { background: #404040; border-color: #ffdc00; }"));
        // Parented to the form, so the icon cache lives as long as the toolbar and reads each file
        // at most once.
        auto *images = new ImageManager(this);
        for (const int id : CommandIds()) {
            QAction *action = m_bar->addAction(images->Icon(id), QString());
            action->setObjectName(QStringLiteral("NAVIGATION_%1").arg(id));
            action->setData(id);
            // Only tool ids are checkable; the command buttons never keep a checked state.
            action->setCheckable(id < 200);
            connect(action, &QAction::triggered, this, [this, id](bool) {
                // The selected state is the handler's to set, not the click's.
                CommandBars_Execute(id);
                // Qt has already toggled the clicked action, so clicking the checked tool unchecks
                // it; the handler then returns early because the tool is unchanged, and this call
                // checks it again from MouseFunction.
                if (id < 200)
                    ShowToolInForce();
            });
        }
        barLayout->addWidget(m_bar);
        barLayout->addStretch(1);
        layout->addWidget(commandBars);
    });
}

QAction *ToolbarForm::Command(int id) const
{
    // Null until the constructor has created the bar.
    if (!m_bar)
        return nullptr;
    for (QAction *action : m_bar->actions())
        if (action->data().toInt() == id)
            return action;
    return nullptr;
}

void ToolbarForm::ShowToolInForce()
{
    // Both toolbars: the reader sees one left-button tool, whichever bar chose it.
    const int inForce = gCurrentUser ? gCurrentUser->MouseFunction() : 0;
    // Toolbar(side) may return null for a side without a toolbar; the call on this form afterwards
    // also covers a toolbar the viewer does not list.
    for (int side = 0; side < 2; ++side)
        if (ToolbarForm *toolbar = m_viewer.Toolbar(side))
            toolbar->showSelected(inForce);
    showSelected(inForce);
}

void ToolbarForm::showSelected(int tool)
{
    if (!m_bar)
        return;
    // With no user the tool is 0, which matches no id in CommandIds, so every tool button is
    // unchecked.
    for (QAction *action : m_bar->actions())
        if (action->isCheckable())
            action->setChecked(action->data().toInt() == tool);
}

int ToolbarForm::Side() const
{
    // Any title other than "RIGHT", including "LEFT", gives side 0.
    return windowTitle() == QLatin1String("RIGHT") ? 1 : 0;
}

void ToolbarForm::CommandBars_Execute(int id)
{
    RunLogged(QStringLiteral("ToolbarForm CommandBars_Execute"), [&] {
        const int side = Side();
        if (id < 200) {
            if (!gCurrentUser)
                return;
            // Re-choosing the tool in force does nothing, so InitOnScreenLabel does not run again
            // for a repeated click.
            if (gCurrentUser->MouseFunction() == id)
                return;
            // Runs before SetMouseFunction, so it receives the new id while the previous tool is
            // still the user's mouse function.
            if (armsLabel(id))
                m_viewer.InitOnScreenLabel(id);
            gCurrentUser->SetMouseFunction(qint16(id));
            return;
        }
        // Each command acts on this toolbar's side, except the pane and annotation toggles, which
        // take no side; an unknown id does nothing.
        switch (id) {
        case 201:
            m_viewer.FlipImage(side, 1);
            break;
        case 200:
            m_viewer.FlipImage(side, 2);
            break;
        case 202:
            m_viewer.RotateImage(side, 1);
            break;
        case 203:
            m_viewer.RotateImage(side, 3);
            break;
        case 205:
            m_viewer.ShowHidePanes();
            break;
        case 206:
            ShowCustomFormats(side);
            break;
        case 207:
            m_viewer.InvertImage(side);
            break;
        case 208:
            m_viewer.ClearLabels(side);
            break;
        case 210:
            m_viewer.SavePresentationState(side);
            break;
        case 204:
            m_viewer.ShowHideAnnotations();
            break;
        case 209:
            m_viewer.ResetImage(side, nullptr);
            break;
        default:
            break;
        }
    });
}

void ToolbarForm::ShowCustomFormats(int side)
{
    CustomFormatForm &form = DefaultCustomFormatForm();
    // The dialog is shared and its callback captures this form, so each opening points the
    // callback at the toolbar that opened it.
    form.SetFormatCall([this](int screen, long rows, long columns) { m_viewer.CustomFormats(screen, rows, columns); });
    form.adjustSize();
    // Centred over the toolbar's own half of the viewer (twips).
    const QRect outer = m_viewer.frameGeometry();
    const double W = PixelsToTwips(outer.width());
    const double H = PixelsToTwips(outer.height());
    const double w = PixelsToTwips(form.frameGeometry().width());
    const double h = PixelsToTwips(form.frameGeometry().height());
    // Example with W = 16000 and w = 4000: side 0 gives left + 2000, so the form's middle is at
    // W/4; side 1 gives left + 10000, so its middle is at 3W/4. Vertically it is centred on the
    // whole height.
    const double left = PixelsToTwips(outer.left()) + (side == 1 ? W / 4 + W / 2 - w / 2 : W / 4 - w / 2);
    const double top = PixelsToTwips(outer.top()) + H / 2 - h / 2;
    // Preset takes the top before the left, both rounded to whole twips, together with the side.
    form.Preset(NearestWhole(top), NearestWhole(left), side);
    Messages().execDialog(form);
}
