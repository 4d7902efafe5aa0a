// tallvane: the desktop program. Qt Widgets shows the control model; the program's
// logic, start-up and message loop are those of tallvane_app.
#include <QApplication>
#include <QIcon>

#include "app/program.h"
#include "ui/qt/platform.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/tallvane/icon.png")));
    tv::ui::qt::QtPlatform platform;
    return tv::app::runProgram(platform);
}
