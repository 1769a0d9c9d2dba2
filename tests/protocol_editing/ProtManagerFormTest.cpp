// placeholder, written next
#include <QTest>
class ProtManagerFormTest : public QObject { Q_OBJECT };
QTEST_MAIN(ProtManagerFormTest)
#include "ProtManagerFormTest.moc"
