#include <QApplication>
#include <QLabel>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QLabel notReady(QStringLiteral("qarvel is not ready yet."));
    notReady.setWindowTitle(QStringLiteral("qarvel"));
    notReady.setMinimumSize(320, 120);
    notReady.setAlignment(Qt::AlignCenter);
    notReady.show();
    return app.exec();
}
