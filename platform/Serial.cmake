# The serial device layer: one interface, one termios implementation.
add_library(platform_serial STATIC
  SerialDevice.cpp
  LinuxSerialDevice.cpp
)
target_link_libraries(platform_serial PUBLIC platform)
