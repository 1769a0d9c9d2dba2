#pragma once

#include "PixelBuffer.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QWidget>

#include <array>

class QLabel;
class QPushButton;
class ViewIconBox;

// The name a library icon hands over while a special-view filter button is
// pressed: `pressed` is the button's index (0 "Mag", 1 "Spot", 2 "Rolled-L",
// 3 "Rolled-M", 4 "Tangential", 5 "Implant") or -1 for none. Mag puts its
// letter after the laterality (RCC gives RMCC); Spot, Tangential and Implant
// append theirs (RCCS, RCCTAN, RCCID); the two rolled views keep the plain
// name, as does no button.
QString SpecialViewName(int pressed, const QString &name);

// "Library of Views": one icon box per view code (0 to 20, 998, 999) with the
// view's name underneath, the palette from which the protocol editor drags
// views onto cells, and the picture store from which every step cell draws its
// icon. Six filter buttons switch the names of the first fourteen views to a
// special view.
class LibraryViewForm : public QWidget
{
    Q_OBJECT

public:
    explicit LibraryViewForm(QWidget *parent = nullptr);

    // Loads the view names and every icon from the program folder's
    // images/icons/mammo/. An icon that fails is logged and its box stays
    // black without a tag; the others still load.
    void Load();

    // The view codes that have an icon box, in order.
    static QList<int> BoxCodes();

    // Icon box `code`; AppError 340 when there is no box of that code.
    ViewIconBox *picViews(int code) const;
    const PixelBuffer &Picture(int code) const;
    QString Tag(int code) const;
    QLabel *lblView(int code) const;   // codes 0 to 20
    QPushButton *btnSpecial(int index) const;
    QPushButton *btnClose() const { return m_close; }

    // The pressed filter button, -1 for none.
    int PressedSpecial() const { return m_pressed; }

    // A click on filter button `index`: presses it (releasing the others) or,
    // when it is pressed, releases it; then relabels codes 0 to 13.
    void ClickSpecial(int index);

private:
    void LoadMammoImage(int code, const QString &imagePath);

    QMap<int, ViewIconBox *> m_boxes;
    std::array<QLabel *, 21> m_labels{};
    std::array<QPushButton *, 6> m_special{};
    QPushButton *m_close = nullptr;
    int m_pressed = -1;
};

// The one library window of the program, made and loaded on first use.
LibraryViewForm &LibraryViews();
// Whether it is loaded now.
bool LibraryViewFormLoaded();
// Unloads it (log-off); the next use makes and loads a new one.
void UnloadLibraryViews();
