#pragma once
// Where each dialog goes on the screen. Pure arithmetic, so that a table of
// screen sizes can check it; the dialogs apply the result. The formulas differ
// on purpose: two halve with integer division that rounds down, the download
// dialog halves exactly and cuts toward zero.

namespace gui {

struct Point {
    int x = 0;
    int y = 0;
    bool operator==(const Point&) const = default;
};

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Integer division rounding toward minus infinity.
constexpr int floor_div(int a, int b) {
    const int q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// The key manager: its natural size (w, h) centred over the root window.
constexpr Point key_manager_position(const Rect& root, int w, int h) {
    return {root.x + (floor_div(root.width, 2) - floor_div(w, 2)),
            root.y + (floor_div(root.height, 2) - floor_div(h, 2))};
}

// The wait dialog: 600 x 130 centred over the root window.
inline constexpr int WAIT_DIALOG_WIDTH = 600;
inline constexpr int WAIT_DIALOG_HEIGHT = 130;
constexpr Point wait_dialog_position(const Rect& root) {
    return {root.x + (floor_div(root.width, 2) - 300), root.y + (floor_div(root.height, 2) - 65)};
}

// The sample download dialog: 530 x 220 centred on the screen, not on the window.
inline constexpr int SAMPLE_DOWNLOAD_WIDTH = 530;
inline constexpr int SAMPLE_DOWNLOAD_HEIGHT = 220;
constexpr Point sample_download_position(int screen_width, int screen_height) {
    // ws / 2 - 265 in halves, then cut toward zero: an odd width gives x.5.
    const int twice_x = screen_width - 2 * 265;
    const int twice_y = screen_height - 2 * 110;
    return {twice_x / 2, twice_y / 2};
}

// The date and time entry's drop-down: its top-left corner at the entry's
// bottom-left corner, with no adjustment at the screen's edges.
constexpr Point drop_down_position(int entry_root_x, int entry_root_y, int entry_height) {
    return {entry_root_x, entry_root_y + entry_height};
}

}  // namespace gui
