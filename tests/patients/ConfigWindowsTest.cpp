// The options and the preferences as the reader reaches them: "Config" on
// the patient manager, "Preferences..." and "Patient Browser" on the
// viewer's utilities pane; both dialogs belong to one login.
#include "WorkstationFixture.h"

#include <PatientManagerForm.h>
#include <cPatientItems.h>

#include <AppState.h>
#include <ImageAnnotations.h>
#include <OptionForm.h>
#include <ScriptedMessageService.h>
#include <UtilsForm.h>
#include <ViewerImage.h>
#include <ViewerPrefsForm.h>
#include <ViewportForm.h>
#include <DicomViewer.h>
#include <cUser.h>

#include <QCheckBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest/QTest>

namespace {

// The study date is shared by the registered study and by the row lookup in patientNameShown.
const QDate kDate(2024, 5, 7);

class ConfigWindows : public WorkstationFixture
{
protected:
    void SetUp() override
    {
        WorkstationFixture::SetUp();
        // The service is owned by SetMessageService after the move, so `scripted` is only a view
        // of it. It is set before login, so every dialog from login onwards goes through the
        // scripts.
        auto service = std::make_unique<ScriptedMessageService>();
        scripted = service.get();
        messages = scripted;
        SetMessageService(std::move(service));
        images = RegisteredStore::study("JD-1", "DOE^JANE", kDate, 2);
        ASSERT_TRUE(store->registerImages(images));
        // Today's pattern check is confirmed, so login shows no pattern dialog to catch the
        // scripted answers.
        confirmPatternToday();
        ASSERT_TRUE(login());
    }

    PatientManagerForm &manager() { return DefaultPatientManagerForm(); }
    ViewportForm &viewer() { return DefaultViewportForm(); }
    // Found by object name and dereferenced with no null check.
    viewer::UtilsForm &utilities() { return *viewer().findChild<viewer::UtilsForm *>(QStringLiteral("UtilsForm")); }

    // The patient's first image on the left screen; whether its patient name shows.
    bool patientNameShown()
    {
        // Opens the study by a double click on its row, then shows its first image in pane 0. The
        // result is false when no image is shown.
        const int row = rowOf(QStringLiteral("JD-1"), kDate);
        EXPECT_GT(row, 0);
        manager().lvStudies_DblClick(row, 1);
        const auto &image = images.front();
        viewer().ShowImage(0, QStringLiteral("JD-1;") + image.studyUidValue() + ';' + image.instanceUidValue(), 1,
                           nullptr);
        const auto shown = viewer().dv1(0)->Image(1);
        return shown && shown->Labels().Item(viewer::AnnotationLabel::PatientName)->Visible();
    }
    void logOff()
    {
        // The log-off asks for confirmation, and answering Yes lets it go on; settle lets the
        // log-off finish before the checks.
        messages->answer = MessageResult::Yes;
        QTest::mouseClick(manager().findChild<QPushButton *>(QStringLiteral("btnLogout")), Qt::LeftButton);
        settle();
    }

    std::vector<fixtures::DicomFixtureBuilder> images;
    ScriptedMessageService *scripted = nullptr;
};

TEST_F(ConfigWindows, ConfigShowsTheOptionsOwnedByThePatientManager)
{
    ASSERT_TRUE(OptionFormLoaded()) << "the login's timer loads the options";
    EXPECT_EQ(gLocalPort, DefaultLocalPort) << "their load read the local port";
    QWidget *owner = nullptr;
    // The script records the dialog's owner and closes it unaccepted, so no option changes.
    scripted->scripts = {[&](QDialog &dialog) {
        owner = dialog.parentWidget();
        return int(QDialog::Rejected);
    }};
    QTest::mouseClick(manager().findChild<QPushButton *>(QStringLiteral("btnConfig")), Qt::LeftButton);
    EXPECT_EQ(scripted->dialogs, QStringList{QStringLiteral("OptionForm")});
    EXPECT_EQ(owner, &manager());

    // A QPointer becomes null when its widget is deleted, which is how the unloading is seen.
    QPointer<OptionForm> options = &DefaultOptionForm();
    QPointer<ViewerPrefsForm> prefs = &DefaultViewerPrefsForm();
    logOff();
    EXPECT_TRUE(options.isNull() && prefs.isNull()) << "log-off unloads both dialogs";
}

TEST_F(ConfigWindows, PatientBrowserBringsThePatientManagerBack)
{
    manager().hide();
    QTest::mouseClick(utilities().btn_pat_manager(), Qt::LeftButton);
    EXPECT_TRUE(manager().isVisible());
}

TEST_F(ConfigWindows, APreferenceSetAtCloseChangesTheNextImageAndOutlivesTheLogin)
{
    ASSERT_TRUE(patientNameShown()) << "a new user sees the patient's name";
    QWidget *owner = nullptr;
    scripted->scripts = {[&](QDialog &dialog) {
        owner = dialog.parentWidget();
        auto &prefs = dynamic_cast<ViewerPrefsForm &>(dialog);
        // Picks screen category 3, leaves only annotation box 0 checked and closes through the
        // form's own close handler, so the choice is stored.
        prefs.CategoryRadio(ViewerPrefsForm::Screen, 3)->click();
        for (int i = 0; i < 10; ++i)
            prefs.AnnotationBox(ViewerPrefsForm::Screen, i)->setChecked(i == 0);
        prefs.btnClose_Click();
        return dialog.result();
    }};
    QTest::mouseClick(utilities().btnPrefs(), Qt::LeftButton);
    EXPECT_EQ(scripted->dialogs, QStringList{QStringLiteral("ViewerPrefsForm")});
    EXPECT_EQ(owner, &viewer());
    EXPECT_FALSE(patientNameShown()) << "the next image follows the new set";

    logOff();
    ASSERT_TRUE(login());
    // After logging off and on again, the stored category and boxes come back from the user's
    // settings.
    EXPECT_EQ(gCurrentUser->ScreenAnnotationsCat(), 3);
    EXPECT_TRUE(gCurrentUser->ScreenAnnotations()->Hospital());
    EXPECT_FALSE(patientNameShown());
    EXPECT_TRUE(DefaultViewerPrefsForm().AnnotationBox(ViewerPrefsForm::Screen, 0)->isChecked());
}

} // namespace
