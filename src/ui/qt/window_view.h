// One model window on screen: a fixed-size top-level widget holding a widget per
// control at its layout place, mirroring the model's state.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include <QWidget>

#include "widgets.h"

namespace tv::ui::qt {

class WindowView final : public QWidget {
public:
    WindowView(QtPlatform& platform, WindowModel& model, WindowView* parentView);
    ~WindowView() override;
    WindowView(const WindowView&) = delete;
    WindowView& operator=(const WindowView&) = delete;

    // Null once the model window has closed.
    [[nodiscard]] WindowModel* model() const { return model_; }
    [[nodiscard]] QWidget* widgetOf(const ControlModel& control) const;
    [[nodiscard]] QWidget* widgetNamed(const Text& name) const;
    // The control whose widget is this one or holds it; null for none.
    [[nodiscard]] ControlModel* controlOf(const QWidget* widget) const;

    // A write of the program changed a control.
    void changed(ControlModel& control, Change what, int row);
    // Brings every widget in step with the model.
    void mirror();
    // The model window closed: forget it and take the window off the screen.
    void detach();

    // Client area of a fixed-size window of that outer size: the classic frame of three
    // pixels on each side and a caption of 22.
    static QSize clientSize(int outerWidth, int outerHeight);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* build(ControlLink& link, QWidget* parent);
    void mirror(ControlLink& link);

    QtPlatform& platform_;
    WindowModel* model_;
    std::vector<std::unique_ptr<ControlLink>> links_;
    std::map<const ControlModel*, ControlLink*> byModel_;
    bool detached_ = false;
};

}  // namespace tv::ui::qt
