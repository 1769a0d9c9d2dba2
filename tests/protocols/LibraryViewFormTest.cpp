// The library of views: icons loaded from the program folder into their boxes,
// tags and labels, the special-view filter buttons, a missing icon file.

#include "TestIcons.h"

#include <LibraryViewForm.h>
#include <ViewIconBox.h>

#include <AppError.h>
#include <DicomUtils.h>
#include <ErrorLog.h>

#include <ProgramFolder.h>
#include <TestProgramFolder.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace {

// A missing or unreadable log gives an empty list, so line counts taken before the log's first
// write still compare correctly.
QStringList LogLines()
{
    QFile log(ErrorLogPath());
    if (!log.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The button index runs from 0 to 5, in the order of the rows in the _data slot: Mag, Spot,
// Rolled-L, Rolled-M, Tangential, Implant.
void Click(LibraryViewForm &form, int button)
{
    QTest::mouseClick(form.btnSpecial(button), Qt::LeftButton);
}

} // namespace

// Each private slot is one Qt test, run by QTEST_MAIN. A slot ending in _data supplies the rows
// for the slot of the same name. LibraryViews() returns the same form each time, so the chosen
// filter can carry from one test into the next.
class LibraryViewFormTest : public QObject
{
    Q_OBJECT

private slots:
    void loadsEveryIconIntoItsBox();
    void filterButtonsRenameTheFirstFourteenViews();
    void filterButtonsRenameTheFirstFourteenViews_data();
    void pressingTheSameButtonAgainReleasesIt();
    void aMissingIconLeavesItsBoxBlankAndIsLogged();
    void aDragCarriesTheBoxTag();
    void closeHides();
    void theDeliveredIconsAllLoad();
};

void LibraryViewFormTest::loadsEveryIconIntoItsBox()
{
    TestIconFolder icons;
    QVERIFY(icons.ok());
    LibraryViewForm &form = LibraryViews();
    QCOMPARE(form.windowTitle(), QStringLiteral("Library of Views"));
    QCOMPARE(&LibraryViews(), &form);   // one window, loaded once

    // Boxes 0 to 20 plus 998 and 999 carry tags in the form "code;name". When no filter is
    // pressed, PressedSpecial gives -1 and no button is checked.
    QCOMPARE(form.Tag(0), QStringLiteral("0;RCC"));
    QCOMPARE(form.Tag(8), QStringLiteral("8;RLMO"));
    QCOMPARE(form.Tag(20), QStringLiteral("20;CV"));
    QCOMPARE(form.Tag(998), QStringLiteral("998;NEW"));
    QCOMPARE(form.Tag(999), QStringLiteral("999;CAPTURE"));
    QCOMPARE(form.PressedSpecial(), -1);
    for (int i = 0; i < 6; ++i)
        QVERIFY(!form.btnSpecial(i)->isChecked());

    // 1140 x 1410 twips at 15 twips to the pixel gives 76 x 94 pixels. A plain fill in the colour
    // the test folder uses for that code shows that each icon went into its own box.
    for (const int code : LibraryViewForm::BoxCodes()) {
        const PixelBuffer &picture = form.Picture(code);
        // 1140 x 1410 twips.
        QCOMPARE(picture.Width(), 76);
        QCOMPARE(picture.Height(), 94);
        QVERIFY2(IsPlain(picture, TestIconFolder::IconColour(code)), qPrintable(QString::number(code)));
        QCOMPARE(form.picViews(code)->objectName(), QStringLiteral("picViews_%1").arg(code));
    }
    QCOMPARE(form.lblView(13)->text(), QStringLiteral("LLM"));
    // Codes outside the boxes throw AppError, both past the last box and below zero.
    QVERIFY_THROWS_EXCEPTION(AppError, form.Picture(21));
    QVERIFY_THROWS_EXCEPTION(AppError, form.Picture(-1));
}

void LibraryViewFormTest::filterButtonsRenameTheFirstFourteenViews_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<QStringList>("names");
    const QStringList plain = {"RCC", "LCC", "RMLO", "LMLO", "RML", "LML", "RFB",
                               "LFB", "RLMO", "LLMO", "RSIO", "LSIO", "RLM", "LLM"};
    auto with = [&](const std::function<QString(const QString &)> &f) {
        QStringList names;
        for (const QString &n : plain)
            names << f(n);
        return names;
    };
    // Mag inserts "M" after the first letter, so RCC becomes RMCC. Spot, Tangential and Implant
    // append a suffix, and the two Rolled buttons leave the names unchanged.
    QTest::newRow("Mag") << 0 << with([](const QString &n) { return n.left(1) + "M" + n.mid(1); });
    QTest::newRow("Spot") << 1 << with([](const QString &n) { return n + "S"; });
    QTest::newRow("Rolled-L") << 2 << plain;
    QTest::newRow("Rolled-M") << 3 << plain;
    QTest::newRow("Tangential") << 4 << with([](const QString &n) { return n + "TAN"; });
    QTest::newRow("Implant") << 5 << with([](const QString &n) { return n + "ID"; });
}

void LibraryViewFormTest::filterButtonsRenameTheFirstFourteenViews()
{
    QFETCH(int, button);
    QFETCH(QStringList, names);
    TestIconFolder icons;
    LibraryViewForm &form = LibraryViews();
    form.show();
    Click(form, button);
    QCOMPARE(form.PressedSpecial(), button);
    // Only the button just clicked is checked, so the buttons act as one exclusive group.
    for (int i = 0; i < 6; ++i)
        QCOMPARE(form.btnSpecial(i)->isChecked(), i == button);
    for (int code = 0; code <= 13; ++code) {
        QCOMPARE(form.lblView(code)->text(), names.at(code));
        QCOMPARE(form.Tag(code), QStringLiteral("%1;%2").arg(code).arg(names.at(code)));
    }
    // Codes 14 to 20 keep their GetViewCode names whatever the filter, as do 998 and 999.
    for (int code = 14; code <= 20; ++code) {
        QCOMPARE(form.lblView(code)->text(), GetViewCode(code));
        QCOMPARE(form.Tag(code), QStringLiteral("%1;%2").arg(code).arg(GetViewCode(code)));
    }
    QCOMPARE(form.Tag(998), QStringLiteral("998;NEW"));
    QCOMPARE(form.Tag(999), QStringLiteral("999;CAPTURE"));
}

void LibraryViewFormTest::pressingTheSameButtonAgainReleasesIt()
{
    TestIconFolder icons;
    LibraryViewForm &form = LibraryViews();
    form.show();
    // A second click on Spot releases it, and the names go back to the plain forms.
    Click(form, 1);
    QCOMPARE(form.Tag(0), QStringLiteral("0;RCCS"));
    Click(form, 1);
    QCOMPARE(form.PressedSpecial(), -1);
    QVERIFY(!form.btnSpecial(1)->isChecked());
    QCOMPARE(form.lblView(3)->text(), QStringLiteral("LMLO"));
    QCOMPARE(form.Tag(3), QStringLiteral("3;LMLO"));

    // Pressing Mag while Spot is down swaps one for the other; it does not stack the two.
    Click(form, 1);   // Spot, then Mag: Spot is released
    Click(form, 0);
    QCOMPARE(form.PressedSpecial(), 0);
    QVERIFY(!form.btnSpecial(1)->isChecked());
    QVERIFY(form.btnSpecial(0)->isChecked());
    QCOMPARE(form.lblView(0)->text(), QStringLiteral("RMCC"));
    QCOMPARE(form.Tag(0), QStringLiteral("0;RMCC"));

    // The name chosen stays while the form is hidden.
    form.hide();
    QCOMPARE(form.Tag(2), QStringLiteral("2;RMMLO"));
}

void LibraryViewFormTest::aMissingIconLeavesItsBoxBlankAndIsLogged()
{
    TestIconFolder icons({5});
    QVERIFY(icons.ok());
    // Counting the log lines before the form loads keeps only the lines written by this load.
    const int linesBefore = LogLines().size();
    LibraryViewForm &form = LibraryViews();

    // A box whose icon does not load gets an empty tag and a black picture, and exactly one log
    // line that names the box and its path. The other boxes load as usual.
    QVERIFY(form.Tag(5).isEmpty());
    QVERIFY(IsPlain(form.Picture(5), Qt::black));
    const QStringList lines = LogLines().mid(linesBefore);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.at(0).contains(QStringLiteral("LibraryViewForm LoadMammoImage BoxIndex=5 ImagePath=")
                                  + icons.iconPath(5)),
             qPrintable(lines.at(0)));
    for (const int code : LibraryViewForm::BoxCodes()) {
        if (code == 5)
            continue;
        QVERIFY(IsPlain(form.Picture(code), TestIconFolder::IconColour(code)));
        QCOMPARE(form.Tag(code), QStringLiteral("%1;%2").arg(code).arg(GetViewCode(code)));
    }
}

void LibraryViewFormTest::aDragCarriesTheBoxTag()
{
    TestIconFolder icons;
    LibraryViewForm &form = LibraryViews();
    Click(form, 4);
    // The drag data goes into a unique_ptr so it is deleted when the test ends. With Tangential
    // pressed, box 1 carries "1;LCCTAN" both as text and under kMimeType.
    const std::unique_ptr<QMimeData> data(form.picViews(1)->DragData());
    QCOMPARE(data->text(), QStringLiteral("1;LCCTAN"));
    QCOMPARE(data->data(QString::fromLatin1(ViewIconBox::kMimeType)), QByteArray("1;LCCTAN"));
}

void LibraryViewFormTest::closeHides()
{
    TestIconFolder icons;
    LibraryViewForm &form = LibraryViews();
    form.show();
    // The test waits until the window is shown before it clicks Close.
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTest::mouseClick(form.btnClose(), Qt::LeftButton);
    QVERIFY(form.isHidden());
    // Close only hides the form, so LibraryViews() still returns the same object.
    QCOMPARE(&LibraryViews(), &form);   // hidden, still loaded
}

// The icons the build draws: every file loads into its box at the box's size.
void LibraryViewFormTest::theDeliveredIconsAllLoad()
{
    // A copy, so that whatever is logged stays out of the build tree.
    QTemporaryDir folder;
    const QDir built(TestBuildDir() + QStringLiteral("/program-files/images/icons/mammo"));
    const QDir mammo(folder.path() + QStringLiteral("/images/icons/mammo"));
    QVERIFY(mammo.mkpath(QStringLiteral(".")));
    const QStringList files = built.entryList(QDir::Files);
    // The build must hold exactly one file per box code.
    QCOMPARE(files.size(), LibraryViewForm::BoxCodes().size());
    for (const QString &file : files)
        QVERIFY(QFile::copy(built.filePath(file), mammo.filePath(file)));
    SetProgramFolderForTesting(folder.path());
    // Unloading makes the next LibraryViews() load from the copied folder instead of reusing the
    // form already loaded.
    UnloadLibraryViews();
    const QString log = ErrorLogPath();
    const qint64 logSize = QFileInfo(log).size();
    LibraryViewForm &form = LibraryViews();
    for (const int code : LibraryViewForm::BoxCodes()) {
        QCOMPARE(form.Tag(code), QStringLiteral("%1;%2").arg(code).arg(GetViewCode(code)));
        // Every box gets a picture that is not plain black, and the log size stays the same.
        QVERIFY(!IsPlain(form.Picture(code), Qt::black));
    }
    QCOMPARE(QFileInfo(log).size(), logSize);   // nothing was logged
    // Unloading again means no later call reuses a form loaded from the temporary folder, which
    // QTemporaryDir deletes when `folder` goes out of scope.
    UnloadLibraryViews();
    SetProgramFolderForTesting(QString());
}

QTEST_MAIN(LibraryViewFormTest)
#include "LibraryViewFormTest.moc"
