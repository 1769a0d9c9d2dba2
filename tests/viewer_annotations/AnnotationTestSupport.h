/*
 * The fixture points the program folder at a temporary folder, resets the viewer globals and
 * installs a user with every category on in its screen, dark and print annotation sets, with
 * rulers on. Open-image lookup is routed to m_open, keyed by image UID. TearDown undoes these
 * steps in reverse order. knownImage builds an image, open registers it, and dress also creates
 * its annotations for a cell size.
 */
#pragma once

// A logged-in user whose annotation sets show every category, a stand-in for
// the open patients' images, and images with known attributes.

#include "AppState.h"
#include "DicomFixtureBuilder.h"
#include "ImageAnnotations.h"
#include "ProgramFolder.h"
#include "ViewerGlobals.h"
#include "ViewerImage.h"
#include "cScreenAnnotations.h"
#include "cUser.h"

#include <dcmtk/dcmdata/dcfilefo.h>

#include <QHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

// Texts in failure messages.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace annotationtest {

class AnnotationFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        SetProgramFolderForTesting(m_folder.path());
        ResetViewerGlobalsForTesting();
        gCurrentUser = std::make_shared<cUser>();
        for (const auto &set : {user().ScreenAnnotations(), user().DarkAnnotations(), user().PrintAnnotations()})
            set->SetFlagsFromMask(cScreenAnnotations::AllCategoriesMask);
        user().SetRulers(true);
        viewer::SetOpenImageLookup([this](const QString &, const QString &, const QString &imageUid) {
            // Only the image UID is matched, and the first two arguments are ignored; an
            // unregistered UID gives nullopt.
            const auto it = m_open.constFind(imageUid);
            return it == m_open.cend() ? std::nullopt : std::optional<viewer::OpenImageFacts>(*it);
        });
    }

    void TearDown() override
    {
        // The lookup captures this, so it is cleared first, before anything else goes, so that no
        // later call reaches this fixture's m_open.
        viewer::SetOpenImageLookup({});
        gCurrentUser.reset();
        ResetViewerGlobalsForTesting();
        SetProgramFolderForTesting(QString());
    }

    cUser &user() { return *gCurrentUser; }

    // A 200 x 250 image whose every annotated value is known.
    static fixtures::DicomFixtureBuilder knownImage()
    {
        fixtures::DicomFixtureBuilder builder;
        builder.patient("PID-42", "DOE^JANE^MARIE^DR^PHD")
            .sex("F")
            .birthDate(QDate(1961, 3, 5))
            .set(0x0010, 0x1010, "063Y")
            .institution("Breast Centre North")
            .set(0x0008, 0x0081, "1 Main Street")
            .set(0x0008, 0x1070, "SMITH^ANN")
            .set(0x0018, 0x0060, "28")
            .set(0x0018, 0x7050, "MOLYBDENUM")
            .set(0x0018, 0x1166, "FOCUSED")
            .set(0x0008, 0x1090, "Senograph X")
            .view("L", "CC")
            .size(200, 250)
            .window(2000, 4000);
        return builder;
    }
    static viewer::OpenImageFacts knownFacts() { return {QDate(2024, 2, 29), "L", "CC"}; }

    static std::shared_ptr<viewer::ViewerImage> imageOf(const fixtures::DicomFixtureBuilder &builder)
    {
        return viewer::ViewerImage::FromDataSet(std::shared_ptr<DcmFileFormat>(builder.build()));
    }

    // The image of `builder` is one of the open patients' images.
    void open(const fixtures::DicomFixtureBuilder &builder, const viewer::OpenImageFacts &facts)
    {
        // Keyed by the builder's instance UID, so registering the same UID again replaces its
        // facts.
        m_open.insert(builder.instanceUidValue(), facts);
    }

    // Opened with the known facts and dressed for the screen.
    std::shared_ptr<viewer::ViewerImage> dress(const fixtures::DicomFixtureBuilder &builder, QSize cell)
    {
        auto image = imageOf(builder);
        // The image is registered before its annotations are created, so the lookup finds the
        // known facts while they are made.
        open(builder, knownFacts());
        viewer::CreateImageAnnotations(*image, false, cell);
        return image;
    }

private:
    QTemporaryDir m_folder;
    QHash<QString, viewer::OpenImageFacts> m_open;
};

} // namespace annotationtest
