// The start-up version check over the page fetch and the control model.
#include "web/version_gate.h"

#include "web/page_fetch.h"

namespace tv::web {

const Text& builtInVersion() {
    static const Text version("v1.000");
    return version;
}

// The scheme is put in front here, so the host comes bare; a port may follow it, as UrlPort reads
// "host:8080" as 8080 and falls back to 80.
Text versionTextUrl(const Text& updateHost) {
    return Text("http://") + updateHost + Text("/gengxin/kesvo/tallvane.txt");
}

Text toolboxUrl(const Text& updateHost) { return Text("http://") + updateHost; }

void versionGate(ui::Ui& ui, ui::WindowModel& mainWindow, const Text& updateHost) {
    versionGate(ui, mainWindow, updateHost, [](const Text& url) { return PageFetch(url); });
}

void versionGate(ui::Ui& ui, ui::WindowModel& mainWindow, const Text& updateHost, const VersionFetch& fetch) {
    const Text published = fetch(versionTextUrl(updateHost));
    // A failed fetch gives empty text, which differs from "v1.000" and so takes the retirement
    // path below; a trailing line break in the published text does the same.
    if (published == builtInVersion()) {
        mainWindow.setVisible(true);
        return;
    }
    ui.showMessage("发现新版本,"_gbk + published);
    ui.showMessage("本软件已经合并到Quillorn资源工具箱内,请下载工具箱"_gbk, ui::MessageIcon::Information, "提示"_gbk);
    ui.openUrl(toolboxUrl(updateHost));
    ui.closeWindow(mainWindow);
}

}  // namespace tv::web
