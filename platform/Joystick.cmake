# The joystick side of the platform layer: joysticks through SDL (its joystick
# subsystem only), the hidden message window, the joystick tester, INI files
# and the executable's path.
find_package(SDL2 REQUIRED)

add_library(platform_joystick STATIC
  ${CMAKE_CURRENT_LIST_DIR}/JoystickWindow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/JoystickService.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SdlJoystickService.cpp
  ${CMAKE_CURRENT_LIST_DIR}/JoystickControlPanel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IniFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ExecutablePath.cpp
)
target_link_libraries(platform_joystick PUBLIC platform PRIVATE SDL2::SDL2)
