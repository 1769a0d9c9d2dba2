/*
 * Builds and lays out a step thumbnail: two StepControl halves side by side over a name label, all
 * placed from twips values kept in members and converted to pixels on every layout. Binding a step
 * clears each half, sets its grid from the monitor's columns and rows and stretches the view
 * ports' icons into it. Mouse input from the halves, the label and the container itself comes out
 * as the container's Click and MouseMove, with positions shifted into container twips so the host
 * sees one surface. The name is refitted whenever the label width, the text or the font changes.
 */
#include "StepContainer.h"

#include <ReadableColour.h>
#include "StepControl.h"
#include "Twips.h"

#include <cProtocolStep.h>

#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>

#include <algorithm>

namespace {

// Height of the name strip; LayOut subtracts it from the container height to get the halves'
// height, e.g. 1650 - 285 = 1365 twips.
constexpr double kLabelHeight = 285;
constexpr double kDesignedWidth = 2160;
constexpr double kDesignedHeight = 1650;
// A name wider than the label is drawn smaller, down to this size.
constexpr double kSmallestNamePoints = 6;

} // namespace

QSize StepContainer::DesignedSize()
{
    return QSize(TwipsToPixels(kDesignedWidth), TwipsToPixels(kDesignedHeight));
}

StepContainer::StepContainer(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("StepContainer"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);   // the button-face colour
    setMouseTracking(true);

    for (int i = 0; i < 2; ++i) {
        auto *half = new StepControl(this);
        half->setObjectName(QStringLiteral("StepControl1_%1").arg(i));
        // A click on either half is passed on unchanged as the container's click.
        connect(half, &StepControl::Click, this, &StepContainer::Click);
        connect(half, &StepControl::MouseMove, this,
                [this, i](Qt::MouseButtons button, Qt::KeyboardModifiers shift, float x, float y) {
                    // The right half reports positions from its own left edge, so its x is shifted
                    // by m_rightLeft into container twips; the left half already starts at 0.
                    const double left = i == 0 ? 0.0 : m_rightLeft;
                    emit MouseMove(button, shift, float(x + left), y);
                });
        m_halves[static_cast<std::size_t>(i)] = half;
    }

    m_label = new QLabel(QStringLiteral("StepName"), this);
    m_label->setObjectName(QStringLiteral("lblStepName"));
    m_label->setAlignment(Qt::AlignCenter);
    m_nameFont = QFont(QStringLiteral("Calibri"), 12);
    m_label->setFont(m_nameFont);
    m_label->setForegroundRole(QPalette::ButtonText);
    m_label->setMouseTracking(true);
    // The label covers the bottom strip, and filtering its events lets clicks and moves on the
    // name reach the same relay as the rest of the thumbnail.
    m_label->installEventFilter(this);

    // LayOut runs here directly so the parts are placed before any resize event arrives.
    resize(DesignedSize());
    LayOut();
}

QString StepContainer::ContainerName() const
{
    return m_name;
}

void StepContainer::SetContainerName(const QString &name)
{
    m_name = name;
    FitName();
}

void StepContainer::FitName()
{
    // Centred in a label narrower than itself, a name loses both ends: it is
    // drawn smaller until it fits, and only a name that does not fit even
    // then is cut, at its end, whole in the tool tip.
    const int available = std::max(0, m_label->width() - 2 * m_label->margin() - 2);
    QFont font = m_nameFont;
    // The font shrinks half a point at a time while the text is too wide, never below 6 points; a
    // 12-point name that first fits at 9 points is reached after six steps.
    while (QFontMetrics(font).horizontalAdvance(m_name) > available && font.pointSizeF() > kSmallestNamePoints)
        font.setPointSizeF(std::max(kSmallestNamePoints, font.pointSizeF() - 0.5));
    const QFontMetrics metrics(font);
    const bool fits = metrics.horizontalAdvance(m_name) <= available;
    m_label->setFont(font);
    // Eliding uses the metrics of the reduced font, so the cut matches what is drawn.
    m_label->setText(fits ? m_name : metrics.elidedText(m_name, Qt::ElideRight, available));
    // An empty tool tip removes one left from a name that did not fit before.
    m_label->setToolTip(fits ? QString() : m_name);
}

StepControl *StepContainer::StepControls(int index) const
{
    // Any index other than 0 or 1 yields null rather than failing.
    return index == 0 || index == 1 ? m_halves[static_cast<std::size_t>(index)] : nullptr;
}

void StepContainer::SetStepItem(std::shared_ptr<cProtocolStep> step)
{
    m_step = std::move(step);
    // The name is set first and the halves are then drawn one after the other, so an error on the
    // right monitor leaves the name and the left half already drawn.
    SetContainerName(m_step->StepName());
    const std::shared_ptr<cReportScreen> monitors[2] = {m_step->LeftMonitor(),
                                                        m_step->RightMonitor()};
    for (int i = 0; i < 2; ++i) {
        StepControl *half = m_halves[static_cast<std::size_t>(i)];
        const cReportScreen &monitor = *monitors[i];
        // Clearing first means cells the new step gives no view keep nothing of the previously
        // bound step.
        half->Clear();
        half->SetCellLayout(monitor.MultiColumns(), monitor.MultiRows());
        half->ApplyImages(*monitor.ViewPorts());
    }
}

QColor StepContainer::BackColor() const
{
    return palette().color(QPalette::Button);
}

void StepContainer::SetBackColor(const QColor &colour)
{
    QPalette p = palette();
    p.setColor(QPalette::Button, colour);
    setPalette(p);
}

QFont StepContainer::Font() const
{
    return m_nameFont;
}

void StepContainer::SetFont(const QFont &font)
{
    m_nameFont = font;
    FitName();
}

QColor StepContainer::ForeColor() const
{
    return m_label->palette().color(QPalette::ButtonText);
}

void StepContainer::SetForeColor(const QColor &colour)
{
    QPalette p = m_label->palette();
    p.setColor(QPalette::ButtonText, colour);
    m_label->setPalette(p);
}

void StepContainer::TakeStripColours(const QPalette &strip)
{
    const QColor background = strip.color(QPalette::Window);
    SetBackColor(background);
    SetForeColor(ReadableTextColour(background, strip.color(QPalette::WindowText)));
}

void StepContainer::LayOut()
{
    // The layout is worked in twips: at the designed 2160 x 1650 the halves are 1079 wide with the
    // right one at 1081, both 1365 high, and the label starts at 1365 across all 2160.
    const double w = PixelsToTwips(width());
    const double h = PixelsToTwips(height());
    // Two equal halves meeting with a 2-twip gap, the name right under them. A
    // size that cannot be set (the control lower than the label) stays as it was.
    const double halfWidth = w / 2 - 1;
    if (halfWidth >= 0)
        m_halfWidth = halfWidth;
    m_rightLeft = m_halfWidth + 2;
    const double halfHeight = h - kLabelHeight;
    if (halfHeight >= 0)
        m_halfHeight = halfHeight;
    m_labelWidth = w;
    m_labelTop = m_halfHeight;

    m_halves[0]->setGeometry(0, 0, TwipsToPixels(m_halfWidth), TwipsToPixels(m_halfHeight));
    m_halves[1]->setGeometry(TwipsToPixels(m_rightLeft), 0, TwipsToPixels(m_halfWidth),
                             TwipsToPixels(m_halfHeight));
    m_label->setGeometry(0, TwipsToPixels(m_labelTop), TwipsToPixels(m_labelWidth),
                         TwipsToPixels(kLabelHeight));
    // The label width may just have changed, so the name is fitted again.
    FitName();
}

void StepContainer::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    LayOut();
}

void StepContainer::mousePressEvent(QMouseEvent *event)
{
    // All three mouse handlers feed one relay, which holds the Click and MouseMove callbacks built
    // in the header.
    m_mouse.Handle(event, *this);
}

void StepContainer::mouseReleaseEvent(QMouseEvent *event)
{
    m_mouse.Handle(event, *this);
}

void StepContainer::mouseMoveEvent(QMouseEvent *event)
{
    m_mouse.Handle(event, *this);
}

bool StepContainer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_label)
        return QWidget::eventFilter(watched, event);
    // Label positions are offset by the label's top so MouseMove reports container twips, the same
    // as over the halves.
    return m_mouse.Handle(event, *m_label, QPointF(0, m_labelTop));
}
