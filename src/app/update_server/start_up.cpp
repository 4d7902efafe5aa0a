// The start-up's update host, and what its version check is told when the bundled
// server is missing or silent.
#include "start_up.h"

#include <cstdlib>
#include <filesystem>

namespace tv::desktop {

namespace {

bool fileExists(const std::string& utf8Path) {
    std::error_code error;
    // The error code overload returns false instead of throwing when the lookup fails, so a path
    // that cannot be looked up counts as missing. The bytes go through u8string because a plain
    // string would be read in the platform's own narrow encoding.
    return std::filesystem::exists(std::filesystem::path(std::u8string(utf8Path.begin(), utf8Path.end())), error);
}

}  // namespace

const Text& folderIncompleteMessage() {
    static const Text text =
        "程序文件夹不完整，缺少更新服务程序，请解压整个压缩包（或复制整个文件夹）后再运行！   "_gbk;
    return text;
}

const Text& serverSilentMessage() {
    static const Text text = "更新服务程序没有应答，请关闭后重新运行本软件！   "_gbk;
    return text;
}

StartUpHost::StartUpHost(const std::string& programDirectory, std::chrono::milliseconds startLimit) {
    // Returning here leaves both flags false and server_ null, the state in which host() and
    // fetch() fall back to the update-host setting.
    if (!wantsBundledServer(std::getenv("TALLVANE_UPDATE_HOST"), app::builtInUpdateHost())) return;
    bundled_ = true;
    const std::string program = bundledServerPath(programDirectory);
    serverMissing_ = !fileExists(program);
    if (!serverMissing_) server_ = std::make_unique<BundledServer>(program, startLimit);
}

StartUpHost::~StartUpHost() = default;

Text StartUpHost::host() {
    if (server_ != nullptr) {
        if (std::optional<Text> host = server_->host()) return *host;
    }
    return app::updateHostSetting();
}

app::VersionFetch StartUpHost::fetch() {
    if (!bundled_) return app::versionFetch();
    // The closure holds this, so the object has to outlive the fetch and the gate that install()
    // builds from it.
    return [this](const Text& url) -> app::VersionAnswer {
        // Tested before server_ is touched, which is null when the program file is missing.
        if (serverMissing_) return app::VersionAnswer::noWord(folderIncompleteMessage());
        const std::optional<ServerWord>& word = server_->word();
        if (!word) return app::VersionAnswer::noWord(serverSilentMessage());
        return askBundledServer(url, word->tokens, serverSilentMessage());
    };
}

void StartUpHost::install(app::Program& program) {
    program.stages().versionGate = [&program, fetch = fetch()](ui::Ui& ui, ui::WindowModel& mainWindow) {
        app::versionGate(ui, mainWindow, program.updateHost(), fetch);
    };
}

}  // namespace tv::desktop
