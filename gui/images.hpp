/*
 * Gives each image that the window and its dialogs load a named constant holding its Qt resource
 * path, so that each path is spelled in one place; ALL_IMAGES gathers all fourteen for the
 * start-up check.
 */
#pragma once
// The names of the window's images, compiled in under ":/img/".

namespace gui {

// A path starting with ":/" is read from the resources compiled into the program, not from the
// file system.
inline constexpr const char* APP_ICON = ":/img/favicon.ico";
inline constexpr const char* LOGIN_ICON = ":/img/button_lock_icon.png";
inline constexpr const char* VALTRONE_LOGO = ":/img/valtrone.png";
inline constexpr const char* KORRIVAN_LOGO = ":/img/korrivan_logo.png";
inline constexpr const char* TESQUA_LOGO = ":/img/tesqua_logo.png";
inline constexpr const char* BLANK_PLATFORM = ":/img/blank_platform.png";
inline constexpr const char* REQ_SAMPLE_BTN = ":/img/button_request-sample.png";
inline constexpr const char* NODE_SLEEP_BTN = ":/img/button_sleep-node.png";
inline constexpr const char* NODE_WAKE_BTN = ":/img/button_wake-up-node.png";
inline constexpr const char* SAMPLE_DOWNLOADER_BTN = ":/img/button_sample-downloader.png";
inline constexpr const char* NETWORK_RESET_BTN = ":/img/button_network-reset.png";
inline constexpr const char* UPDATE_PARAMS_BTN = ":/img/button_update-parameters.png";
inline constexpr const char* WAIT_FOR_READER_ANI = ":/img/wait_for_reader.gif";
// A constant added here must also be listed in ALL_IMAGES, or the start-up check never reads it.
inline constexpr const char* DUMMY_BUTTON = ":/img/dummy_button.png";

// Every image the window and its dialogs read, for the start-up check.
inline constexpr const char* ALL_IMAGES[] = {
    APP_ICON,       LOGIN_ICON,     VALTRONE_LOGO,     KORRIVAN_LOGO,     TESQUA_LOGO,
    BLANK_PLATFORM, REQ_SAMPLE_BTN, NODE_SLEEP_BTN,    NODE_WAKE_BTN,     SAMPLE_DOWNLOADER_BTN,
    NETWORK_RESET_BTN, UPDATE_PARAMS_BTN, WAIT_FOR_READER_ANI, DUMMY_BUTTON,
};

}  // namespace gui
