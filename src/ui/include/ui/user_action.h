// What every adapter does alike: handing a user's action to the model, retiring the
// view of a closed window.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "ui/control_model.h"

namespace tv::ui {

inline Ui& uiOf(ControlModel& control) { return control.window().ui(); }
inline Ui& uiOf(WindowModel& window) { return window.ui(); }

// Runs `action` on `model` (a control or a window), unless there is no model or the
// adapter is mirroring the model (a widget change it makes itself is no user's);
// `depth` counts the actions running, and `mirror` brings every window in step after.
template <class Model>
void runUserAction(int mirroring, int& depth, Model* model, const std::function<void(Ui&, Model&)>& action,
                   const std::function<void()>& mirror) {
    if (mirroring > 0 || model == nullptr) return;
    ++depth;
    action(uiOf(*model), *model);
    --depth;
    mirror();
}

// Takes the view of `window` out of `views`, detached from its model, and keeps it in
// `closed`: one of its widgets may still be in a call on the stack, so it is destroyed
// at the next wait for input.
template <class View>
void retireView(std::map<const WindowModel*, std::unique_ptr<View>>& views, std::vector<std::unique_ptr<View>>& closed,
                const WindowModel& window) {
    const auto it = views.find(&window);
    if (it == views.end()) return;
    std::unique_ptr<View> view = std::move(it->second);
    views.erase(it);
    view->detach();
    closed.push_back(std::move(view));
}

}  // namespace tv::ui
