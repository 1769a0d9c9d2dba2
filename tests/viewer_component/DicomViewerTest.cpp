#include <QTest>
class DicomViewerTest : public QObject { Q_OBJECT };
QTEST_MAIN(DicomViewerTest)
#include "DicomViewerTest.moc"
