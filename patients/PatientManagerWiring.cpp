/*
 * Registers the patient manager's callbacks with the viewer, the login and the utilities window.
 * The viewer asks openImageFacts for an open image's date, side and view, and builds its patient
 * pane as a PatNavForm. The utilities window's patient-browser action shows, raises and activates
 * the one default patient manager form.
 */
#include "PatientManagerWiring.h"

#include "MainWindows.h"
#include "PatientManagerForm.h"
#include "PatNavForm.h"
#include "cPatientItems.h"

#include <ImageAnnotations.h>
#include <SplashForm.h>
#include <UtilsForm.h>
#include <ViewportForm.h>

#include <optional>

namespace {

// The facts of an open image (exam date, side, view) for the viewer's
// on-image text; nullopt for an image that is not open.
std::optional<viewer::OpenImageFacts> openImageFacts(const QString &pid, const QString &study, const QString &uid)
{
    // Each step checks Exists before calling Item, so an unknown patient, study or image gives
    // nullopt rather than a lookup with a missing key; a null gPatients gives nullopt too.
    if (!gPatients || !gPatients->Exists(pid))
        return std::nullopt;
    const auto patient = gPatients->Item(gPatients->PositionOf(pid));
    const auto studies = patient->StudyItems();
    if (!studies->Exists(study))
        return std::nullopt;
    const auto s = studies->Item(study);
    if (!s->ImageItems()->Exists(uid))
        return std::nullopt;
    const auto i = s->ImageItems()->Item(uid);
    return viewer::OpenImageFacts{s->StudyDate().date(), i->ImageLaterality(), i->ImagePosition()};
}

} // namespace

void InstallPatientManager()
{
    viewer::SetOpenImageLookup(openImageFacts);
    ViewportForm::SetPatientPaneMaker([](QWidget *parent) -> QWidget * { return new PatNavForm(parent); });
    InstallViewerPatternDisplay();
    SetAfterLoginHandler(OpenMainWindows);
    viewer::UtilsForm::SetPatientBrowserOpener([] {
        DefaultPatientManagerForm().show();
        DefaultPatientManagerForm().raise();
        DefaultPatientManagerForm().activateWindow();
    });
}
