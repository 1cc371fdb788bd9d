#pragma once
// Everything the application asks of the main window. The window implements
// it; the application calls it from its worker threads and from the window's
// own thread.
//
// Contract for the implementation:
// - A call from a worker thread is carried out on the window's thread while
//   the worker waits; a call on the window's thread runs inline.
// - Once the window's event loop has ended, every call returns at once
//   (getters answer nothing), so that workers can finish and be joined.
// - Message boxes and the key manager return when the user has closed them.
// - The application holds none of its locks across a call: the window's
//   thread may call back into the application meanwhile.

#include <functional>
#include <optional>
#include <string>

#include "app/ParameterTypes.hpp"
#include "app/Platform.hpp"

namespace app {

class WindowOperations {
public:
    virtual ~WindowOperations() = default;

    // The wait dialog: shows `message` (with the animation when `show_gif`)
    // and restarts its time-out of `timeout` seconds, at whose end, as on its
    // Cancel, it calls App::end_all_tasks and hides.
    virtual void show_wait_dialog(const std::string& message, bool show_gif, int timeout) = 0;
    virtual void hide_wait_dialog() = 0;

    // Opens the key manager, modal, and returns when it has closed. Its
    // Cancel (button, Escape, close button) calls `callback` on the window's
    // thread. Its OK passes the role and key texts to
    // App::set_login_active_key and closes only when that answers true.
    virtual void show_login_dialog(std::function<void()> callback) = 0;

    // Modal message boxes titled "Info", "Error" and "" (warning).
    virtual void show_info(const std::string& info) = 0;
    virtual void show_error(const std::string& error) = 0;
    virtual void show_warning(const std::string& warning) = 0;

    // The MAC_ADDR value (8 bytes) of the last table handed to
    // update_parameters; nothing before the first. Kept when the node leaves.
    virtual std::optional<Bytes> get_displayed_device() = 0;

    // The status frame: reader and node, each "Active" or "Inactive".
    virtual void refresh_status(bool reader_connected, bool node_connected) = 0;

    // The parameters frame: shows the platform's rows from `app_values` and
    // keeps its MAC_ADDR as the node shown. The table is only valid during the
    // call. Answers false, having kept nothing, when a value is too short for
    // its display (fewer than three firmware numbers, fewer than 8 MAC bytes...).
    virtual bool update_parameters(Platform node_type, const ParameterTable& app_values) = 0;
    // Calls unfocus of every parameter row.
    virtual void unfocus_parameters() = 0;

    // The platform frame's logo.
    virtual void platform_show_korrivan() = 0;
    virtual void platform_show_tesqua() = 0;
    // The menu frame's command buttons for the platform.
    virtual void menu_show_korrivan() = 0;
    virtual void menu_show_tesqua() = 0;
};

}  // namespace app
