#pragma once
// Window messages registered by name: one process-wide table gives each name
// one number from 0xC000 up, the same number wherever it is asked for. The
// numbers are made before main runs, so any thread may post from the start.
#include <cstdint>

// The number of a message name; the same name always gives the same number.
// Thread-safe. 0 for a null or empty name or when the range is used up.
std::uint32_t RegisterWindowMessage(const wchar_t* name);

// The window messages, in their order of registration.
inline const std::uint32_t QX_ON_RESTART_LAUNCHER_EVT = RegisterWindowMessage(L"QX_ON_RESTART_LAUNCHER_EVT");
inline const std::uint32_t QX_ON_SET_DYNCONT_EVT = RegisterWindowMessage(L"QX_ON_SET_DYNCONT_EVT");
inline const std::uint32_t QX_ON_SET_DYNCONT_HTML_EVT = RegisterWindowMessage(L"QX_ON_SET_DYNCONT_HTML_EVT");
inline const std::uint32_t QX_ON_SET_CAROUSEL_EVT = RegisterWindowMessage(L"QX_ON_SET_CAROUSEL_EVT");
inline const std::uint32_t QX_ON_SET_STATUS_MSG_EVT = RegisterWindowMessage(L"QX_ON_SET_STATUS_MSG_EVT");
inline const std::uint32_t QX_ON_SET_STATUS_ICON_EVT = RegisterWindowMessage(L"QX_ON_SET_STATUS_ICON_EVT");
inline const std::uint32_t QX_ON_SET_PROGRESSBAR_EVT = RegisterWindowMessage(L"QX_ON_SET_PROGRESSBAR_EVT");
inline const std::uint32_t QX_ON_SET_PROGRESSBUTTON_EVT = RegisterWindowMessage(L"QX_ON_SET_PROGRESSBUTTON_EVT");
inline const std::uint32_t QX_ON_SET_LAUNCHBUTTON_EVT = RegisterWindowMessage(L"QX_ON_SET_LAUNCHBUTTON_EVT");
inline const std::uint32_t QX_ON_SET_LAUNCHBUTTON_ENABLED_EVT =
    RegisterWindowMessage(L"QX_ON_SET_LAUNCHBUTTON_ENABLED_EVT");
inline const std::uint32_t QX_ON_CLOSE_CLIENT_ALERT = RegisterWindowMessage(L"QX_ON_CLOSE_CLIENT_ALERT");
inline const std::uint32_t QX_ON_UPDATE_CONTENT_LIST_EVT = RegisterWindowMessage(L"QX_ON_UPDATE_CONTENT_LIST_EVT");
inline const std::uint32_t QX_ON_APPEND_LANG = RegisterWindowMessage(L"QX_ON_APPEND_LANG");
inline const std::uint32_t QX_ON_SELECT_LANG = RegisterWindowMessage(L"QX_ON_SELECT_LANG");
inline const std::uint32_t QX_ON_SET_OPT_DISPLAY_SEEDING_MODE =
    RegisterWindowMessage(L"QX_ON_SET_OPT_DISPLAY_SEEDING_MODE");
inline const std::uint32_t QX_ON_SET_OPT_SEEDING_MODE = RegisterWindowMessage(L"QX_ON_SET_OPT_SEEDING_MODE");
inline const std::uint32_t QX_ON_SET_OPT_AUTOUPDATE_TYPE = RegisterWindowMessage(L"QX_ON_SET_OPT_AUTOUPDATE_TYPE");
inline const std::uint32_t QX_ON_SET_OPT_TORRENT_PORT = RegisterWindowMessage(L"QX_ON_SET_OPT_TORRENT_PORT");
inline const std::uint32_t QX_ON_SET_OPT_DOWNLOADING_SPEED_LIMIT =
    RegisterWindowMessage(L"QX_ON_SET_OPT_DOWNLOADING_SPEED_LIMIT");
// Spelled so: "WM" and "WINDOWN".
inline const std::uint32_t QX_WM_SET_OPT_WINDOWN_SCALING = RegisterWindowMessage(L"QX_WM_SET_OPT_WINDOWN_SCALING");
inline const std::uint32_t QX_ON_SET_UPDATE_URL = RegisterWindowMessage(L"QX_ON_SET_UPDATE_URL");
inline const std::uint32_t QX_ON_SHOW_MESSAGEBOX = RegisterWindowMessage(L"QX_ON_SHOW_MESSAGEBOX");
inline const std::uint32_t QX_ON_SHOW_TRACKABLE_MESSAGEBOX = RegisterWindowMessage(L"QX_ON_SHOW_TRACKABLE_MESSAGEBOX");
inline const std::uint32_t QX_ON_HIDE_TRACKABLE_MESSAGEBOX = RegisterWindowMessage(L"QX_ON_HIDE_TRACKABLE_MESSAGEBOX");
inline const std::uint32_t QX_ON_SHOW_RESTARTMSG = RegisterWindowMessage(L"QX_ON_SHOW_RESTARTMSG");
inline const std::uint32_t QX_ON_CLOSE_RESTARTMSG = RegisterWindowMessage(L"QX_ON_CLOSE_RESTARTMSG");
inline const std::uint32_t QX_ON_SET_LAUNCH_COUNT = RegisterWindowMessage(L"QX_ON_SET_LAUNCH_COUNT");
inline const std::uint32_t QX_ON_SET_DISABLE_FLAGS = RegisterWindowMessage(L"QX_ON_SET_DISABLE_FLAGS");
inline const std::uint32_t QX_ON_CLIENT_PROCESS_TERMINATED = RegisterWindowMessage(L"QX_ON_CLIENT_PROCESS_TERMINATED");
inline const std::uint32_t QX_ON_SET_APPLICATION_ICON = RegisterWindowMessage(L"QX_ON_SET_APPLICATION_ICON");
inline const std::uint32_t QX_ON_CLOSE_LAUNCHER = RegisterWindowMessage(L"QX_ON_CLOSE_LAUNCHER");
inline const std::uint32_t QX_ON_RESTART_RETRY_TIMER = RegisterWindowMessage(L"QX_ON_RESTART_RETRY_TIMER");
inline const std::uint32_t QX_ON_RETRY_TIMER_EXPIRED = RegisterWindowMessage(L"QX_ON_RETRY_TIMER_EXPIRED");
inline const std::uint32_t QX_ON_MODIFY_SHUTDOWN_TIMER = RegisterWindowMessage(L"QX_ON_MODIFY_SHUTDOWN_TIMER");
inline const std::uint32_t QX_ON_SHUTDOWN_TIMER_EXPIRED = RegisterWindowMessage(L"QX_ON_SHUTDOWN_TIMER_EXPIRED");
inline const std::uint32_t QX_ON_UPDATE_DISPLAY_RECOVERY_STATE =
    RegisterWindowMessage(L"QX_ON_UPDATE_DISPLAY_RECOVERY_STATE");

// Messages exchanged with updater modules and their windows.
inline const std::uint32_t WM_USER_UPDATER_CREATE_WND = RegisterWindowMessage(L"WM_USER_UPDATER_CREATE_WND");
inline const std::uint32_t WM_USER_UPDATER_CREATE_WND2 = RegisterWindowMessage(L"WM_USER_UPDATER_CREATE_WND2");
// Spelled so: "PLUNGIN".
inline const std::uint32_t WM_USER_UPDATER_PLUNGIN_CONTENT_LOADED =
    RegisterWindowMessage(L"WM_USER_UPDATER_PLUNGIN_CONTENT_LOADED");
inline const std::uint32_t WM_USER_UPDATER_DESTROY_WND = RegisterWindowMessage(L"WM_USER_UPDATER_DESTROY_WND");
inline const std::uint32_t WM_USER_UPDATER_OVERRIDE_STATE = RegisterWindowMessage(L"WM_USER_UPDATER_OVERRIDE_STATE");
inline const std::uint32_t USER_WM_SHOW_MESSAGEBOX = RegisterWindowMessage(L"USER_WM_SHOW_MESSAGEBOX");

// Messages of the HTML view to its window.
inline const std::uint32_t WM_USER_DOCUMENT_COMPLETE = RegisterWindowMessage(L"WM_USER_DOCUMENT_COMPLETE");
inline const std::uint32_t WM_USER_ON_POST_CMD = RegisterWindowMessage(L"WM_USER_ON_POST_CMD");

// The main window's own: an address to open outside, and the shell's taskbar button.
inline const std::uint32_t WM_USER_ON_REDIRECT = RegisterWindowMessage(L"WM_USER_ON_REDIRECT");
inline const std::uint32_t WM_TASKBAR_BUTTON_CREATED = RegisterWindowMessage(L"TaskbarButtonCreated");
