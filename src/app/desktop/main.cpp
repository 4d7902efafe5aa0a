// tallvane: the desktop program. Qt Widgets shows the control model; the program's
// logic, start-up and message loop are those of tallvane_app. Unless a host is set,
// the update server bundled in the folder answers the version check: started here as
// a child before anything else, so that it comes up while Qt does, and stopped when
// the program ends (its closed input stops it also after a fatal error). A folder that
// was copied or moved gets its desktop entry rewritten for its new place first.
#include <string>

#include <QApplication>
#include <QIcon>

#include "app/program.h"
#include "desktop/desktop_entry.h"
#include "start_up.h"
#include "ui/qt/platform.h"

int main(int argc, char** argv) {
    const std::string directory = tv::app::programDirectory();
    (void)tv::desktop::followFolder(directory);
    tv::desktop::StartUpHost updateHost(directory);

    QApplication application(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/tallvane/icon.png")));
    tv::ui::qt::QtPlatform platform;
    tv::app::Program program(platform, directory, updateHost.host());
    tv::app::installProgramLogic(program);
    updateHost.install(program);
    return program.startProgram();
}
