// tallvane: the desktop program. Qt Widgets shows the control model; the program's
// logic, start-up and message loop are those of tallvane_app. Unless a host is set,
// the update server bundled in the folder answers the version check: started here as
// a child before anything else, so that it comes up while Qt does, and stopped when
// the program ends (its closed input stops it also after a fatal error).
#include <chrono>
#include <cstdlib>
#include <memory>

#include <QApplication>
#include <QIcon>

#include "app/program.h"
#include "bundled_server.h"
#include "ui/qt/platform.h"

int main(int argc, char** argv) {
    using namespace std::chrono_literals;
    const std::string directory = tv::app::programDirectory();
    std::unique_ptr<tv::desktop::BundledServer> server;
    if (tv::desktop::wantsBundledServer(std::getenv("TALLVANE_UPDATE_HOST"), tv::app::builtInUpdateHost())) {
        server = std::make_unique<tv::desktop::BundledServer>(tv::desktop::bundledServerPath(directory), 1s);
    }

    QApplication application(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/tallvane/icon.png")));
    tv::ui::qt::QtPlatform platform;
    const tv::Text setting = tv::app::updateHostSetting();
    tv::app::Program program(platform, directory, server != nullptr ? server->host(setting) : setting);
    tv::app::installProgramLogic(program);
    return program.startProgram();
}
