#pragma once

#include "TwipsMouseRelay.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include <array>
#include <memory>

class QLabel;
class StepControl;
class cProtocolStep;

// The thumbnail of one protocol step: the left monitor's cell grid and the
// right monitor's side by side, the step's name underneath. Binding a step
// draws it once; clicks and mouse moves anywhere on the thumbnail reach the
// host as the container's own Click and MouseMove (in twips of the container).
class StepContainer : public QWidget
{
    Q_OBJECT

public:
    explicit StepContainer(QWidget *parent = nullptr);

    // The designed size: 2160 x 1650 twips.
    static QSize DesignedSize();

    QString ContainerName() const;
    void SetContainerName(const QString &name);
    QString Name() const { return objectName(); }
    // Half 0 shows the left monitor's cells, half 1 the right monitor's.
    StepControl *StepControls(int index) const;
    // The bound step, shared with whoever handed it over.
    std::shared_ptr<cProtocolStep> StepItem() const { return m_step; }
    // Binds the step and draws it: its name, then for the left and the right
    // half Clear, SetCellLayout(columns, rows) and ApplyImages(view ports).
    // Errors of the binding pass to the caller.
    void SetStepItem(std::shared_ptr<cProtocolStep> step);

    QColor BackColor() const;
    void SetBackColor(const QColor &colour);
    QFont Font() const;
    void SetFont(const QFont &font);
    QColor ForeColor() const;
    void SetForeColor(const QColor &colour);
    // The colours of the strip the thumbnail lies on: its background, and
    // its text colour for the name, or black or white where that colour
    // would not stand out (the viewer's strip is black).
    void TakeStripColours(const QPalette &strip);

    QLabel *lblStepName() const { return m_label; }

signals:
    void Click();
    void MouseMove(Qt::MouseButtons button, Qt::KeyboardModifiers shift, float x, float y);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void LayOut();
    void FitName();

    std::array<StepControl *, 2> m_halves{};
    QLabel *m_label = nullptr;
    QString m_name = QStringLiteral("StepName");
    QFont m_nameFont;   // the name's size when it fits
    std::shared_ptr<cProtocolStep> m_step;
    // Twips places of the parts; the halves' and the label's widgets follow them.
    double m_halfWidth = 1050;
    double m_halfHeight = 1320;
    double m_rightLeft = 1080;
    double m_labelTop = 1350;
    double m_labelWidth = 2130;
    TwipsMouseRelay m_mouse{[this] { emit Click(); },
                            [this](Qt::MouseButtons b, Qt::KeyboardModifiers k, float x, float y) {
                                emit MouseMove(b, k, x, y);
                            }};
};
