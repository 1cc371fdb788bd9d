#pragma once
// The column of command buttons beside the parameters frame: request sample,
// wake, sleep and network reset for a Korrivan node; request sample and
// sample download for a Tesqua node; and the update-parameters button while
// the parameters frame holds edits.

#include <QFrame>
#include <QGridLayout>
#include <QPixmap>
#include <QPointer>
#include <array>
#include <map>
#include <string>
#include <vector>

namespace gui {

class MainGuiActions;

class MenuFrame : public QFrame {
    Q_OBJECT

public:
    static constexpr int SLOTS = 5;

    MenuFrame(QWidget* top, MainGuiActions& app_gui);

    void show_korrivan();
    void show_tesqua();
    void show_update_parameters_button();
    void hide_update_parameters_button();

    void _sample_req_cmd();
    void _stock_mode_on_cmd();
    void _stock_mode_off_cmd();
    void _network_reset_cmd();
    void _sample_download_cmd();
    void _update_parameters_cmd();

    // The widget of an entry ("dummy", "sample_req_btn", ...).
    QWidget* button(const std::string& key) const { return buttons_.at(key).button; }
    // The keys of the entries placed now, from the top.
    std::vector<std::string> shown_buttons() const;

private:
    struct Entry {
        QWidget* button;
        int position;
    };
    void _set_button(const std::string& key);
    void _hide_button(const std::string& key);
    void _hide_all_buttons();
    QWidget* make_button(const char* image, void (MenuFrame::*action)());

    MainGuiActions& app_gui_;
    QGridLayout* grid_;
    std::map<std::string, Entry> buttons_;
    std::array<QWidget*, SLOTS> menu_{};
};

}  // namespace gui
