# The Qt side of the platform layer: only the programs link it.
find_package(Qt6 REQUIRED COMPONENTS Core)

add_library(platform_qt STATIC QtUiLoop.cpp)
target_link_libraries(platform_qt PUBLIC platform Qt6::Core)
set_target_properties(platform_qt PROPERTIES AUTOMOC OFF)

