// The start-up version check over the page fetch and the control model.
#include "app/version_gate.h"

#include "base/text_ops.h"
#include "web/http_client.h"
#include "web/page_fetch.h"

namespace tv::app {

using web::makeLimitedHttpClient;
using web::PageFetch;

// Decides at start-up whether the main window is shown, by comparing a fetched version text with
// the built-in one. The gate builds the address from the host, passes it to a fetch function and
// acts on the answer. A match shows the window; a message in place of an answer, or a different
// text, ends in closing it. The default fetch makes a new limited client for each call.
const Text& builtInVersion() {
    static const Text version("v1.000");
    return version;
}

Text versionTextUrl(const Text& updateHost) {
    return Text("http://") + updateHost + Text("/gengxin/kesvo/tallvane.txt");
}

Text toolboxUrl(const Text& updateHost) { return Text("http://") + updateHost; }

web::FetchLimits fetchLimits(const VersionCheckLimits& limits) {
    web::FetchLimits fetch;
    fetch.maxBodyBytes = limits.maxAnswerBytes;
    fetch.deadlineMs = static_cast<long>(limits.deadline.count());
    // The stall limit serves twice, for connecting and for a silent transfer.
    fetch.connectTimeoutMs = static_cast<long>(limits.stall.count());
    fetch.stallTimeoutMs = static_cast<long>(limits.stall.count());
    return fetch;
}

Text fetchVersionText(const Text& url, const web::PageFetchArgs& args, const VersionCheckLimits& limits) {
    // The clock starts before the client is built, so its set-up counts against the deadline too.
    const auto started = std::chrono::steady_clock::now();
    const auto client = makeLimitedHttpClient(fetchLimits(limits));
    Text answer = PageFetch(url, args, *client);
    // Whatever a layer let through once the deadline had passed is no answer either.
    if (std::chrono::steady_clock::now() - started >= limits.deadline) return Text();
    return answer;
}

VersionFetch versionFetch(const VersionCheckLimits& limits) {
    // The limits are captured by value because the returned function outlives the caller's
    // reference.
    return [limits](const Text& url) -> VersionAnswer { return fetchVersionText(url, {}, limits); };
}

Text shownAnswer(const Text& answer) {
    const std::string_view bytes = answer.view();
    std::size_t end = 0;
    // Stepping by whole characters keeps a two-byte character from being cut: with a limit of 2,
    // "a" and a two-byte character end at byte 3. A text of exactly the limit gets no ellipsis.
    for (std::size_t shown = 0; end < bytes.size() && shown < kShownAnswerCharacters; ++shown) {
        end += characterLength(bytes, end);
    }
    if (end == bytes.size()) return answer;
    return Text(bytes.substr(0, end)) + "…"_gbk;
}

void versionGate(ui::Ui& ui, ui::WindowModel& mainWindow, const Text& updateHost) {
    versionGate(ui, mainWindow, updateHost, versionFetch());
}

void versionGate(ui::Ui& ui, ui::WindowModel& mainWindow, const Text& updateHost, const VersionFetch& fetch) {
    const VersionAnswer answer = fetch(versionTextUrl(updateHost));
    if (answer.noWordMessage) {
        ui.showMessage(*answer.noWordMessage, ui::MessageIcon::Error, "错误"_gbk);
        ui.closeWindow(mainWindow);
        return;
    }
    const Text& published = answer.published;
    // The comparison is byte for byte, so an empty text or "v1.000" with a trailing line end
    // counts as different.
    if (published == builtInVersion()) {
        mainWindow.setVisible(true);
        return;
    }
    ui.showMessage("发现新版本,"_gbk + shownAnswer(published));
    ui.showMessage("本软件已经合并到Quillorn资源工具箱内,请下载工具箱"_gbk, ui::MessageIcon::Information, "提示"_gbk);
    ui.openUrl(toolboxUrl(updateHost));
    ui.closeWindow(mainWindow);
}

}  // namespace tv::app
