#pragma once
// The platform logo above the parameters frame: blank until a node has been
// read, then the Korrivan or the Tesqua logo of the last node read.

#include <QFrame>
#include <QLabel>
#include <QPixmap>

namespace gui {

class PlatformFrame : public QFrame {
    Q_OBJECT

public:
    explicit PlatformFrame(QWidget* top);

    void show_korrivan();
    void show_tesqua();

    QLabel* image_label() const { return image_label_; }
    // Which logo is shown: "blank", "korrivan" or "tesqua".
    const char* shown() const { return shown_; }

private:
    QPixmap korrivan_logo_;
    QPixmap tesqua_logo_;
    QPixmap blank_logo_;
    QLabel* image_label_;
    const char* shown_ = "blank";
};

}  // namespace gui
