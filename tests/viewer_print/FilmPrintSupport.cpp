/*
 * Runs a real print against a print SCP started for the one call, on the loopback address at the
 * port it chose, and returns the image boxes that SCP received. Separately builds a measurement
 * label from a rectangle, adds it to the image and puts its text in the measurement lines.
 */
#include "FilmPrintSupport.h"

#include "DicomPrintJob.h"
#include "MeasurementLabels.h"
#include "PrintScpPeer.h"

#include <gtest/gtest.h>

using namespace viewer;

std::vector<QImage> PrintOnOwnScp(const Film &film, const FilmPictures &pictures)
{
    PrintScpPeer printer;
    const QString failure = printer.start();
    // This is only an expectation, so a failed start does not stop the print, and the print's own
    // failure is reported as well.
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    FilmSettings settings;
    settings.host = "127.0.0.1";
    settings.port = printer.port();
    settings.calledAet = PrintScpPeer::Aet;
    settings.callingAet = "QARVEL";
    settings.filmSize = film.sizeId;
    settings.displayFormat = pictures.displayFormat;
    EXPECT_NO_THROW(PrintFilm(settings, pictures.pictures));
    const std::vector<QImage> received = printer.receivedImageBoxes();
    // On a count mismatch the SCP's log goes with the failure message.
    EXPECT_EQ(received.size(), pictures.pictures.size()) << printer.output().toStdString();
    return received;
}

void DrawMeasurement(ViewerImage &image, int tool, const QRectF &shape)
{
    auto measurement = MakeDrawingLabel(tool);
    measurement->SetImageTied(true);
    measurement->SetLeft(shape.left());
    measurement->SetTop(shape.top());
    measurement->SetWidth(shape.width());
    measurement->SetHeight(shape.height());
    AddMeasurement(image, measurement);
    ShowMeasureInfotext(image, measurement->Text());
}
