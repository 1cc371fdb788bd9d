#pragma once
// The bottom band: whether a supported reader is attached and whether a node
// lies on it, each "Active" in green or "Inactive" in red.

#include <QFrame>
#include <QLabel>

namespace gui {

class MainGuiActions;

class StatusFrame : public QFrame {
    Q_OBJECT

public:
    // Built in the main window's root window.
    explicit StatusFrame(MainGuiActions& top);

    void refresh(bool reader_connected, bool node_connected);

    QLabel* reader_status_value_label() const { return reader_status_value_label_; }
    QLabel* node_status_value_label() const { return node_status_value_label_; }

private:
    QLabel* reader_status_label_;
    QLabel* node_status_label_;
    QLabel* reader_status_value_label_;
    QLabel* node_status_value_label_;
};

}  // namespace gui
