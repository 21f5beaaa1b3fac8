# The built-in settings, shared by the native build and the browser build (web/), and the
# header that hands them to the game (generated/BuildDefaults.h in the build folder).
# The maker's addresses a package is built with: the built-in settings, which the system's
# and the user's settings files and --config may override. Without an info server the game
# answers its start-up checks itself (the info server's all-clear answers), so a package
# built from a plain clone plays out of the box.
set(REVERSI_INFO_SERVER_URL "" CACHE STRING
  "The maker's info server (https://host); empty: the game answers its start-up checks itself")
set(REVERSI_WEB_SITE_URL "https://www.example.invalid" CACHE STRING "The maker's web site")
set(REVERSI_CHARACTER_SITE_URL "http://bramble.example.invalid" CACHE STRING
  "The characters' official site")
set(REVERSI_SOCIAL_PAGE_URL "https://social.example.invalid/bramble_maker" CACHE STRING
  "The maker's social-media page")
set(REVERSI_STORE_URL "https://play.example.invalid" CACHE STRING "The app store's host")
set(REVERSI_SUPPORT_MAIL "support@example.invalid" CACHE STRING "The support mail address")
set(REVERSI_SHORT_LINK "https://bramble.example.invalid/minireversi" CACHE STRING
  "The app's short link, shared with results")
set(REVERSI_STATISTICS_URL "" CACHE STRING "Where usage statistics go; empty: only logged")
set(REVERSI_SYSTEM_SETTINGS "/etc/reversi/settings.json" CACHE FILEPATH
  "The system's settings file the installed game reads")
foreach(setting REVERSI_INFO_SERVER_URL REVERSI_WEB_SITE_URL REVERSI_CHARACTER_SITE_URL
        REVERSI_SOCIAL_PAGE_URL REVERSI_STORE_URL REVERSI_SUPPORT_MAIL REVERSI_SHORT_LINK
        REVERSI_STATISTICS_URL REVERSI_SYSTEM_SETTINGS)
  if("${${setting}}" MATCHES "[\"\\\n\r\t ]")
    message(FATAL_ERROR "${setting}: no quotes, backslashes or blanks in \"${${setting}}\"")
  endif()
endforeach()
# The same rule the game holds every request to: https, or plain http only to this machine.
if(NOT REVERSI_INFO_SERVER_URL STREQUAL "" AND NOT REVERSI_INFO_SERVER_URL MATCHES
   "^(https://[^/?#]+|http://(localhost|127\\.[0-9.]+|\\[::1\\])(:[0-9]+)?)$")
  message(FATAL_ERROR "REVERSI_INFO_SERVER_URL must be https://HOST[:PORT] (plain http only to "
                      "this machine), not \"${REVERSI_INFO_SERVER_URL}\"")
endif()
if(NOT IS_ABSOLUTE "${REVERSI_SYSTEM_SETTINGS}")
  message(FATAL_ERROR "REVERSI_SYSTEM_SETTINGS must be an absolute path")
endif()

file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/BuildDefaults.h CONTENT [[
#pragma once
// Made by CMake from the REVERSI_* cache settings; configure again to change them.
#define REVERSI_INFO_SERVER_URL "@REVERSI_INFO_SERVER_URL@"
#define REVERSI_WEB_SITE_URL "@REVERSI_WEB_SITE_URL@"
#define REVERSI_CHARACTER_SITE_URL "@REVERSI_CHARACTER_SITE_URL@"
#define REVERSI_SOCIAL_PAGE_URL "@REVERSI_SOCIAL_PAGE_URL@"
#define REVERSI_STORE_URL "@REVERSI_STORE_URL@"
#define REVERSI_SUPPORT_MAIL "@REVERSI_SUPPORT_MAIL@"
#define REVERSI_SHORT_LINK "@REVERSI_SHORT_LINK@"
#define REVERSI_STATISTICS_URL "@REVERSI_STATISTICS_URL@"
#define REVERSI_SYSTEM_SETTINGS "@REVERSI_SYSTEM_SETTINGS@"
]] @ONLY)
