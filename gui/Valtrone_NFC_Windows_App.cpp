#include <QApplication>
#include <QLabel>
#include <QMainWindow>

namespace {
constexpr const char* kVersion = "1.0.0";
}

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral(" Valtrone - NFC App Ver.") + QString::fromLatin1(kVersion));
    window.setCentralWidget(new QLabel(QStringLiteral("Place the NFC reader on a node"), &window));
    window.resize(800, 600);
    window.show();
    return app.exec();
}
