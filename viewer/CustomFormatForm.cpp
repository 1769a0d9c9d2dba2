/*
 * Builds a dialog of sixteen grid buttons whose choice is passed to a callback along with the
 * screen last given to Preset. Each button carries its rows and columns as a "rows;columns" Tag
 * property, which the click handler parses back. DefaultCustomFormatForm keeps one instance, made
 * on first use.
 */
#include "CustomFormatForm.h"

#include <Twips.h>
#include <WindowPlacement.h>

#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

CustomFormatForm::CustomFormatForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("CustomFormatForm"));
    setWindowTitle(QStringLiteral("Custom Formats"));
    auto *layout = new QVBoxLayout(this);
    auto *caption = new QLabel(QStringLiteral("Select a format:"), this);
    caption->setObjectName(QStringLiteral("lblSelect"));
    layout->addWidget(caption);
    auto *grid = new QGridLayout;
    for (int k = 0; k < 16; ++k) {
        // For example, k = 6 gives 2 rows and 3 columns, with the button placed at grid cell (1,
        // 2).
        const int rows = k / 4 + 1;
        const int columns = k % 4 + 1;
        auto *button = new QPushButton(QStringLiteral("%1 X %2").arg(rows).arg(columns), this);
        button->setObjectName(QStringLiteral("btnFormat_%1").arg(k));
        button->setProperty("Tag", QStringLiteral("%1;%2").arg(rows).arg(columns));
        button->setAutoDefault(false);
        button->setMinimumSize(64, 40);
        connect(button, &QPushButton::clicked, this, [this, k] { btnFormat_Click(k); });
        grid->addWidget(button, rows - 1, columns - 1);
        m_buttons[k] = button;
    }
    layout->addLayout(grid);
    auto *close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("btnClose"));
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::hide);
    layout->addWidget(close, 0, Qt::AlignRight);
}

void CustomFormatForm::Preset(long top, long left, int screen)
{
    // Twips are turned into pixels before placing; the screen is only stored here and is used at
    // the next click.
    PlaceFrame(*this, QPoint(TwipsToPixels(double(left)), TwipsToPixels(double(top))));
    m_screen = screen;
}

void CustomFormatForm::btnFormat_Click(int k)
{
    const QStringList parts = m_buttons[k]->property("Tag").toString().split(QLatin1Char(';'));
    // Without a callback, or with a Tag that does not split into two parts, a click does nothing.
    if (m_call && parts.size() == 2)
        m_call(m_screen, parts[0].toLong(), parts[1].toLong());
}

CustomFormatForm &DefaultCustomFormatForm()
{
    // A QPointer, so that after the dialog is deleted the next call makes a new one instead of
    // returning a dangling reference.
    static QPointer<CustomFormatForm> form;
    if (!form)
        form = new CustomFormatForm;
    return *form;
}
