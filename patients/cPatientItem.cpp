/*
 * Builds and trims one patient's view pane. UpdateViewPane files a study's images as buttons on
 * the strip of the tab for the study's date, creating the strip and the tab when none matches.
 * RemoveFromViewPane takes away a study's tab or a single image button. Strip and tab tags hold
 * the '|'-joined UIDs of the studies filed there, and button tags hold an ImageKey, which is how
 * removal finds its button.
 */
#include "cPatientItem.h"

#include <ComparsionExam.h>
#include <ErrorLog.h>
#include <ImageKey.h>
#include <ImagePool.h>
#include <ViewsForm.h>

#include <AppError.h>

#include <exception>

cPatientItem::cPatientItem()
    : m_viewPane(new ViewsForm), m_studies(std::make_shared<cStudyItems>())
{
}

cPatientItem::~cPatientItem()
{
    // The pane may be hosted in the viewer's Views pane; deleting it takes it
    // out of there.
    delete m_viewPane.data();
}

QString cPatientItem::ButtonCaption(const cImageItem &image)
{
    // Example: laterality R, position CC and time 09:15:02 give "RCC", a line break, then
    // "09:15:02".
    return image.ImageLaterality() + image.ImagePosition() + QStringLiteral("\r\n") +
           image.ImageTime().time().toString(QStringLiteral("hh:mm:ss"));
}

void cPatientItem::UpdateViewPane(const cStudyItem &sitem)
{
    RunLogged(QStringLiteral("cPatientItem UpdateViewPane"), [&] {
        ViewsForm &pane = *m_viewPane;
        const QString studyUid = sitem.StudyUID();
        // Studies of the same date are found under one tab and share its strip.
        const int tab = pane.FindViewControlByDate(sitem.StudyDate().date());
        // A tab's own strip, whatever tabs were removed before it.
        ImagePool *strip = tab >= 0 ? pane.ImagePoolOfTab(tab) : nullptr;
        if (!strip) {
            strip = pane.LoadNewImagePool();
            strip->SetTag(studyUid);
        } else if (!strip->Tag().split(QLatin1Char('|')).contains(studyUid)) {
            // Opening the patient again files the same study again: its UID
            // is named once.
            strip->SetTag(strip->Tag() + QLatin1Char('|') + studyUid);
        }

        for (const auto &image : *sitem.ImageItems()) {
            // Buttons already on the strip are skipped, so filing the same study again adds no
            // duplicates.
            if (strip->ImageButtonExists(image->ImageUID()))
                continue;
            ImageButton *button = strip->LoadNewImageInstance();
            button->SetTag(ImageKey::OfStripButton(m_id, studyUid, image->ImageUID(),
                                                   image->ImageLaterality() + image->ImagePosition())
                               .Text());
            button->SetCaption(ButtonCaption(*image));
        }
        // The scroll range is recomputed once, after all buttons are added.
        strip->UpdateScrollMaximum();

        if (tab < 0) {
            const QString caption = ViewsForm::DateCaption(sitem.StudyDate().date());
            const int added = pane.AddTab(pane.TabCount(), caption, strip);
            pane.SetTabCaption(added, caption);
            pane.SetTabTag(added, studyUid);
        } else if (!pane.TabTag(tab).split(QLatin1Char('|')).contains(studyUid)) {
            pane.SetTabTag(tab, pane.TabTag(tab) + QLatin1Char('|') + studyUid);
        }
    });
}

void cPatientItem::RemoveFromViewPane(const QString &studyUID, const QString &imageUID)
{
    RunLogged(QStringLiteral("cPatientItem RemoveFromViewPane"), [&] {
        ViewsForm &pane = *m_viewPane;
        const int tab = pane.FindViewControl(studyUID);
        if (tab < 0)
            return;
        ImagePool *strip = pane.ImagePoolOfTab(tab);
        // An empty imageUID stands for the whole study: its strip is emptied and its tab removed.
        if (imageUID.isEmpty()) {
            if (strip)
                strip->Clear();
            pane.RemoveTab(tab);
            return;
        }
        // A deleted image's button goes at once rather than staying until
        // the patient is opened again.
        if (!strip)
            return;
        // Buttons are counted from 1; the first one whose key names both UIDs is removed, and the
        // search stops there.
        for (int k = 1; k <= strip->ButtonCount(); ++k) {
            ImageButton *button = strip->Button(k);
            const ImageKey key = ImageKey::Parse(button->Tag());
            if (key.studyUid == studyUID && key.imageUid == imageUID) {
                strip->RemoveItem(button->Index());
                strip->UpdateScrollMaximum();
                return;
            }
        }
    });
}

void cPatientItem::UpdateComparsionDates()
{
    m_viewPane->CompExamPane()->UpdateDateCollection(m_studies->GetStudyDates());
}
